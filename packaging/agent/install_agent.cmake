# Runs at install time: renders the password agent's unit and dracut module for the
# prefix really installed to, as the other units are.
set(TGW_PROGRAM "${CMAKE_INSTALL_PREFIX}/bin/tgwguard")
set(TGW_HELPER_DIR "${CMAKE_INSTALL_PREFIX}/lib/tgwguard")
set(TGW_UNIT_DIR "${CMAKE_INSTALL_PREFIX}/lib/systemd/system")
string(MD5 destination "$ENV{DESTDIR}|${CMAKE_INSTALL_PREFIX}")
set(rendered "${TGW_RENDER_DIR}/${destination}")
configure_file("${TGW_PACKAGING_DIR}/systemd/tgwguard-ask-agent.service.in" "${rendered}/tgwguard-ask-agent.service"
               @ONLY)
configure_file("${TGW_PACKAGING_DIR}/dracut/module-setup.sh.in" "${rendered}/module-setup.sh" @ONLY)
file(INSTALL DESTINATION "${TGW_UNIT_DIR}" TYPE FILE FILES "${rendered}/tgwguard-ask-agent.service"
     "${TGW_PACKAGING_DIR}/systemd/tgwguard-ask-agent.path")
file(INSTALL DESTINATION "${TGW_UNIT_DIR}/systemd-ask-password-console.path.d" TYPE FILE
     FILES "${TGW_PACKAGING_DIR}/systemd/ask-console-agent.conf" RENAME tgwguard.conf)
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/lib/dracut/modules.d/90tgwguard" TYPE PROGRAM
     FILES "${rendered}/module-setup.sh")
