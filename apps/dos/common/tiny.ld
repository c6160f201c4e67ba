/* The tiny memory model of a .COM program: one 64 KiB segment holding the
   PSP (0..FFh), code, read-only data, data, bss and the stack, in that order.
   The file is the image from 100h up to the end of .data. */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(_start)

STACK_SIZE = 6K;

SECTIONS
{
    psp_command_tail = 0x80;

    . = 0x100;
    .text : {
        KEEP(*(.text.start))
        *(.text .text.*)
    }
    .rodata : {
        *(.rodata .rodata.*)
    }
    .init_array : {
        __init_array_start = .;
        KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*)))
        KEEP(*(.init_array .ctors))
        __init_array_end = .;
    }
    .data : {
        *(.data .data.*)
    }
    .bss (NOLOAD) : {
        __bss_start = .;
        *(.bss .bss.* COMMON)
        __bss_end = .;
    }
    . = ALIGN(16);
    __stack_bottom = .;
    . += STACK_SIZE;
    __stack_top = .;
    __memory_paragraphs = (__stack_top + 15) / 16;

    /* Everything must lie inside the segment: the compiled code forms 32-bit
       addresses, and a real 386 faults on any offset past FFFFh (an emulator
       may not), so this is checked here rather than at run time. */
    ASSERT(__stack_top <= 0xFFF0, "code, data, bss and stack do not fit in one 64 KiB segment")

    /DISCARD/ : {
        *(.comment) *(.note .note.*) *(.eh_frame .eh_frame_hdr) *(.fini_array .fini_array.*)
        *(.dtors .dtors.*)
    }
}
