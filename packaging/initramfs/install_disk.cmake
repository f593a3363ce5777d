# Runs at install time: renders the disk prompt's tool and initramfs hook for the
# prefix really installed to, as the units are.
set(TGW_PROGRAM "${CMAKE_INSTALL_PREFIX}/bin/tgwguard")
set(TGW_HELPER_DIR "${CMAKE_INSTALL_PREFIX}/lib/tgwguard")
string(MD5 destination "$ENV{DESTDIR}|${CMAKE_INSTALL_PREFIX}")
set(rendered "${TGW_RENDER_DIR}/${destination}")
configure_file("${TGW_PACKAGING_DIR}/initramfs/hook.sh.in" "${rendered}/initramfs-hook" @ONLY)
configure_file("${TGW_PACKAGING_DIR}/initramfs/disk_tool.sh.in" "${rendered}/tgwguard-disk" @ONLY)
file(INSTALL DESTINATION "${TGW_HELPER_DIR}" TYPE PROGRAM FILES "${rendered}/initramfs-hook")
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/sbin" TYPE PROGRAM FILES "${rendered}/tgwguard-disk")
