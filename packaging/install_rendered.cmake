# Runs at install time: renders the unit and the manual page for the prefix really
# installed to, so that the paths they name are where the files land (the package
# installs to another prefix than a build's default).
set(TGW_PROGRAM "${CMAKE_INSTALL_PREFIX}/bin/tgwguard")
set(TGW_HELPER_DIR "${CMAKE_INSTALL_PREFIX}/lib/tgwguard")
set(TGW_UNIT_DIR "${CMAKE_INSTALL_PREFIX}/lib/systemd/system")
set(TGW_BOOTMENU "${CMAKE_INSTALL_PREFIX}/sbin/tgwguard-bootmenu")

# One folder per destination, so that installs running side by side do not meet.
string(MD5 destination "$ENV{DESTDIR}|${CMAKE_INSTALL_PREFIX}")
set(rendered "${TGW_RENDER_DIR}/${destination}")
set(units tgwguard@.service tgwguard-quiet@.service tgwguard-console@.service)
foreach(unit IN LISTS units)
  configure_file("${TGW_PACKAGING_DIR}/systemd/${unit}.in" "${rendered}/${unit}" @ONLY)
endforeach()
configure_file("${TGW_PACKAGING_DIR}/man/tgwguard.1.in" "${rendered}/tgwguard.1" @ONLY)
configure_file("${TGW_PACKAGING_DIR}/bootmenu.sh.in" "${rendered}/tgwguard-bootmenu" @ONLY)

list(TRANSFORM units PREPEND "${rendered}/")
file(INSTALL DESTINATION "${TGW_UNIT_DIR}" TYPE FILE FILES ${units})
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/share/man/man1" TYPE FILE
     FILES "${rendered}/tgwguard.1")
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/sbin" TYPE PROGRAM
     FILES "${rendered}/tgwguard-bootmenu")
