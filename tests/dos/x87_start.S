// Start of x87-tables, a 32-bit Linux program without a library: the FPU as
// the DOS start-up code sets it (53-bit precision, round to nearest), then
// x87_main, which never returns.
    .text
    .globl _start
_start:
    fninit
    fldcw control_word
    andl $-16, %esp
    call x87_main
    hlt

    .section .rodata
control_word:
    .word 0x027F

    .section .note.GNU-stack, "", @progbits
