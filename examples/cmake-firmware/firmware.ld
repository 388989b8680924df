/* The raw image's layout: the vectors at 0, the label at 0x100, the code after. */
SECTIONS {
  . = 0;
  .vectors : { KEEP(*(.vectors)) }
  . = 0x100;
  .ota_label : { KEEP(*(.ota_label)) }
  .text : { *(.text*) *(.rodata*) }
  /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) }
}
