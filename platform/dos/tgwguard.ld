/* TGWGUARD.EXE: an MZ header, then one image that DOS loads right behind the
   program segment prefix. The header starts it with CS = DS = SS = the PSP's
   segment (FFF0h paragraphs before the load segment), so the PSP lies at
   offset 0 of the one 64 KiB segment and the image at 100h, as in a .COM. */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(_start)

/* The deepest path (the first setup's hash and save) was measured at 9,878 bytes
   by TGWSTACK.EXE; this leaves it about 1.9 KB to spare. */
STACK_BYTES = 11776;

SECTIONS
{
  .mz_header 0 : AT(0)
  {
    SHORT(0x5A4D)                              /* "MZ" */
    SHORT(FILE_BYTES % 512)                    /* bytes in the last page */
    SHORT((FILE_BYTES + 511) / 512)            /* pages */
    SHORT(0)                                   /* relocations: none */
    SHORT(2)                                   /* header paragraphs */
    SHORT(EXTRA_PARAGRAPHS)                    /* memory needed past the image */
    SHORT(EXTRA_PARAGRAPHS)                    /* and no more, so memory stays free for the hash */
    SHORT(0xFFF0)                              /* SS, relative to the load segment */
    SHORT(0xFFFC)                              /* SP */
    SHORT(0)                                   /* checksum */
    SHORT(0x100)                               /* IP */
    SHORT(0xFFF0)                              /* CS */
    SHORT(0x1C)                                /* relocation table (empty) */
    SHORT(0)                                   /* overlay */
    LONG(0)
  }

  .text 0x100 : AT(32)
  {
    KEEP(*(.text.start))
    *(.text .text.*)
  }
  /* The record is found by searching the file, never by a reference: kept. */
  .rodata : { KEEP(*(.rodata.*kCarriedRecord*)) *(.rodata .rodata.*) }
  .init_array :
  {
    __init_array_start = .;
    KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*)))
    KEEP(*(.init_array))
    __init_array_end = .;
  }
  /* Ends on a paragraph, so that the memory asked past it ends the segment exactly. */
  .data : { *(.data .data.*) . = ALIGN(16); }
  /* Last: the start-up code runs nothing unless the image DOS loaded ends in it. */
  .image_mark : { KEEP(*(.image_mark)) }
  __image_end = .;

  .bss (NOLOAD) :
  {
    __bss_start = .;
    *(.bss .bss.*)
    *(COMMON)
    __bss_end = .;
  }

  FILE_BYTES = __image_end - 0x100 + 32;
  EXTRA_PARAGRAPHS = (0x10000 - __image_end + 15) / 16;
  __stack_limit = __bss_end;
  __stack_top = 0xFFFC;

  ASSERT(__image_mark + 16 == __image_end && SIZEOF(.image_mark) == 16, "TGWGUARD.EXE: the mark must end the image")
  ASSERT(__bss_end + STACK_BYTES <= 0x10000, "TGWGUARD.EXE: code, data and stack exceed 64 KiB")

  /DISCARD/ : { *(.eh_frame*) *(.comment) *(.note*) *(.gnu.hash) *(.dynsym) *(.dynstr) *(.interp) }
}
