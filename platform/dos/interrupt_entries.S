/* Entries of the interrupt handlers. An interrupt may come while DOS or the
   BIOS runs on a stack of its own, so the keyboard entry loads the program's
   segment and a stack of its own before it calls into C++, and goes back to
   the interrupted code's stack after. */
        .code16
        .text

        .globl  DoNothingEntry
DoNothingEntry:
        iret

/* A critical error (a drive not ready, say) fails the DOS call that met it
   instead of asking "Abort, Retry, Fail?": an abort would end the program
   without giving back the keyboard interrupt. */
        .globl  CriticalErrorEntry
CriticalErrorEntry:
        movb    $3, %al
        iret

        .globl  KeyboardEntry
KeyboardEntry:
        pushal
        pushw   %ds
        pushw   %es
        movw    %cs, %ax
        movw    %ax, %ds
        movw    %ax, %es
        movw    %ss, interrupted_ss
        movl    %esp, interrupted_esp
        movw    %ax, %ss
        movl    $keyboard_stack_top, %esp
        cld
        calll   KeyboardInterrupt
        movb    %al, swallowed
        movw    interrupted_ss, %ss
        movl    interrupted_esp, %esp
        cmpb    $0, swallowed
        jne     1f
        popw    %es
        popw    %ds
        popal
        ljmp    *%cs:PreviousKeyboardVector
1:      /* Caught: the BIOS never sees the press; the interrupt is ended here. */
        movb    $0x20, %al
        outb    %al, $0x20
        popw    %es
        popw    %ds
        popal
        iret

        .bss
        .balign 4
interrupted_esp: .skip 4
interrupted_ss:  .skip 2
swallowed:       .skip 2
keyboard_stack:  .skip 768
keyboard_stack_top:

        .section .note.GNU-stack, "", @progbits
