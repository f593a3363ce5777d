# Runs at the end of the install: where the system installed into boots through
# GRUB and its menu sets no boot-menu user, anyone at the keyboard can edit the
# kernel's command line past the lock. Says so once; nothing is changed.
set(grub_cfg "$ENV{DESTDIR}/boot/grub/grub.cfg")
# grep's 1 is "no user set"; a file that cannot be read (2) says nothing.
execute_process(COMMAND grep -qs "^[[:space:]]*set superusers=" "${grub_cfg}" RESULT_VARIABLE users_set)
if(EXISTS "${grub_cfg}" AND users_set EQUAL 1)
  message(NOTICE "tgwguard: the boot menu (GRUB) is open: anyone at the keyboard can edit the "
                 "kernel's command line past the lock. Close it with `${CMAKE_INSTALL_PREFIX}/sbin/"
                 "tgwguard-bootmenu close` (see tgwguard(1), BOOT MENU).")
endif()
