/* Entry of TGWGUARD.EXE. DOS jumps here with CS = SS = the PSP's segment (the
   MZ header asks for that) and DS = ES = the PSP too. The C++ code is 16-bit
   code with 32-bit operands, so it needs every segment register equal and the
   upper halves of ESP and EBP clear. */
        .code16
        .section .text.start, "ax"
        .globl  _start
_start:
        /* Up to the check, 8086 code only: an older processor is told so and the
           program ends with status 3. FLAGS bits 12 to 15 are always set on an
           8086 and always clear on a 286 in real mode; a 386 keeps what is
           written to bits 12 to 14. */
        pushfw
        popw    %bx
        movw    %bx, %ax
        andw    $0x0FFF, %ax
        pushw   %ax
        popfw
        pushfw
        popw    %ax
        andw    $0xF000, %ax
        cmpw    $0xF000, %ax
        je      .Lold_processor
        movw    %bx, %ax
        orw     $0x7000, %ax
        pushw   %ax
        popfw
        pushfw
        popw    %ax
        pushw   %bx
        popfw
        testw   $0x7000, %ax
        jz      .Lold_processor

        /* DOS 3.1 or later: the program's own path after the environment and
           the file and memory calls it makes. DOS 1 has no exit status. */
        movb    $0x30, %ah
        int     $0x21
        cmpb    $2, %al
        jb      .Lancient_dos
        xchgb   %al, %ah
        cmpw    $0x030A, %ax
        jae     .Lready
        movw    $.Lold_dos_text, %dx
        jmp     .Lrefuse
.Lancient_dos:
        movw    $.Lold_dos_text, %dx
        movb    $0x09, %ah
        int     $0x21
        int     $0x20
.Lold_processor:
        movw    $.Lold_processor_text, %dx
.Lrefuse:
        movb    $0x09, %ah
        int     $0x21
        movw    $0x4C03, %ax
        int     $0x21
.Lold_processor_text:
        .ascii  "This program needs an 80386 or later.\r\n$"
.Lold_dos_text:
        .ascii  "This program needs DOS 3.1 or later.\r\n$"

.Lready:
        /* A file cut short (a bad copy, a disk that filled during the copy) loads
           only its first part, and what lies in memory past it is no part of this
           program: nothing more runs unless the image ends in its mark. The mark
           is wiped once seen, so that a short copy never finds one an earlier run
           left in memory. DS = ES = CS here. */
        cld
        movw    $__image_mark, %si
        movw    $.Lexpected_mark, %di
        movw    $IMAGE_MARK_BYTES / 2, %cx
        repe cmpsw
        jne     .Lcut_short
        movw    $__image_mark, %di
        movw    $IMAGE_MARK_BYTES / 2, %cx
        xorw    %ax, %ax
        rep stosw
        jmp     .Lwhole
.Lcut_short:
        movw    $.Lcut_short_text, %dx
        jmp     .Lrefuse
.Lcut_short_text:
        .ascii  "This program file is incomplete: copy it again.\r\n$"
        .set    IMAGE_MARK_BYTES, 16
.Lexpected_mark:
        .ascii  "\x5e\xc3\x17\x8a\xf0\x3b\x6d\x91\x24\xb8\x0e\x7f\xd2\x45\xa9\x63"

.Lwhole:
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

        /* The image's last bytes, where the linker script places them. */
        .section .image_mark, "aw"
        .globl  __image_mark
__image_mark:
        .ascii  "\x5e\xc3\x17\x8a\xf0\x3b\x6d\x91\x24\xb8\x0e\x7f\xd2\x45\xa9\x63"

        .section .note.GNU-stack, "", @progbits
