// Start-up of the .COM program. DOS enters at 100h with CS = DS = ES = SS =
// the PSP's segment and SP near the top of the segment.
//
// Checks the machine first, in 8086 code: a 386 or later (the compiled code
// uses 32-bit registers), enough memory for code, data, bss and stack, and a
// math coprocessor. Then: the 32-bit stack pointer (upper half zero), bss
// cleared, the stack painted (the check build measures its depth), the FPU to
// 53-bit precision and round to nearest, static constructors, dos_main, and
// the exit through DOS with its status.

    .code16

    .section .text.start, "ax", @progbits
    .globl _start
_start:
    // An 8086 or 80186 keeps flags bits 12-15 set; a 286 in real mode keeps
    // bits 12-14 clear. Only a 386 or later lets both be changed.
    pushfw
    popw %ax
    movw %ax, %cx
    andw $0x0FFF, %ax
    pushw %ax
    popfw
    pushfw
    popw %ax
    andw $0xF000, %ax
    cmpw $0xF000, %ax
    je .Lno_386
    movw %cx, %ax
    orw $0x7000, %ax
    pushw %ax
    popfw
    pushfw
    popw %ax
    pushw %cx
    popfw
    testw $0x7000, %ax
    jz .Lno_386

    // PSP word 2: the first paragraph beyond the memory DOS gave the program.
    movw 2, %ax
    movw %cs, %dx
    subw %dx, %ax
    cmpw $__memory_paragraphs, %ax
    jb .Lno_memory

    // A coprocessor answers fninit with a zero status word and the default
    // control word.
    fninit
    movw $0x5A5A, fpu_word
    fnstsw fpu_word
    cmpb $0, fpu_word
    jne .Lno_fpu
    fnstcw fpu_word
    movw fpu_word, %ax
    andw $0x103F, %ax
    cmpw $0x003F, %ax
    jne .Lno_fpu

    movl $__stack_top, %esp
    cld
    movw $__bss_start, %di
    movw $__bss_end, %cx
    subw %di, %cx
    xorb %al, %al
    rep stosb
    movw $__stack_bottom, %di
    movw $__stack_top, %cx
    subw %di, %cx
    movb $0x5A, %al
    rep stosb

    // Double precision (53-bit mantissa), round to nearest, all exceptions
    // masked: the x87 then rounds every operation as the SSE2 unit does.
    fldcw control_word

    movw $__init_array_start, %si
1:  cmpw $__init_array_end, %si
    jae 2f
    calll *(%si)
    addw $4, %si
    jmp 1b
2:  calll dos_main
    movb $0x4C, %ah
    int $0x21

.Lno_386:
    movw $msg_386, %dx
    movw $msg_386_end - msg_386, %cx
    jmp .Lrefuse
.Lno_memory:
    movw $msg_memory, %dx
    movw $msg_memory_end - msg_memory, %cx
    jmp .Lrefuse
.Lno_fpu:
    movw $msg_fpu, %dx
    movw $msg_fpu_end - msg_fpu, %cx
.Lrefuse:
    movw $2, %bx
    movb $0x40, %ah
    int $0x21
    movw $0x4C01, %ax
    int $0x21

    .section .rodata.start, "a", @progbits
control_word:
    .word 0x027F
msg_386:
    .ascii "This program needs a 386 or later processor.\r\n"
msg_386_end:
msg_memory:
    .ascii "Not enough free memory to run this program.\r\n"
msg_memory_end:
msg_fpu:
    .ascii "This program needs a math coprocessor (a 387, or a 486DX or later).\r\n"
msg_fpu_end:

    .section .data.start, "aw", @progbits
fpu_word:
    .word 0

    .section .note.GNU-stack, "", @progbits
