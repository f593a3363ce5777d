/* Entry of TGWGUARD.EXE. DOS jumps here with CS = SS = the PSP's segment (the
   MZ header asks for that) and DS = ES = the PSP too. The C++ code is 16-bit
   code with 32-bit operands, so it needs every segment register equal and the
   upper halves of ESP and EBP clear. */
        .code16
        .section .text.start, "ax"
        .globl  _start
_start:
        cli
        movw    %cs, %ax
        movw    %ax, %ds
        movw    %ax, %es
        movw    %ax, %ss
        movl    $__stack_top, %esp
        xorl    %ebp, %ebp
        sti
        cld

        /* Uninitialised data starts as zeroes. */
        movw    $__bss_start, %di
        movw    $__bss_end, %cx
        subw    %di, %cx
        xorb    %al, %al
        rep stosb

        /* The free stack is painted, so a test build can tell how deep it went. */
        movw    $__bss_end, %di
        movw    %sp, %cx
        subw    $64, %cx
        subw    %di, %cx
        movb    $0x5A, %al
        rep stosb

        /* Constructors of static objects, in the order the linker placed them. */
        movw    $__init_array_start, %si
1:      cmpw    $__init_array_end, %si
        jae     2f
        calll   *(%si)
        addw    $4, %si
        jmp     1b
2:
        /* main(2, { name, command tail }) */
        calll   DosArguments
        pushl   %eax
        pushl   $2
        calll   main
        addl    $8, %esp
        pushl   %eax
        calll   DosExit

        .section .note.GNU-stack, "", @progbits
