# Runs in cpack before the package is made: the package ships the program as built
# beside its helpers instead of as the live program. The package's scripts make the
# live program from it, carrying the password record of the one installed, so that
# no moment of an upgrade leaves a program without the password in place.
set(staged "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
file(RENAME "${staged}/bin/tgwguard" "${staged}/lib/tgwguard/tgwguard")
# Not meant to be run from there: a run would write its record into the shipped copy.
file(CHMOD "${staged}/lib/tgwguard/tgwguard" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
file(GLOB left "${staged}/bin/*")
if(NOT left)
  file(REMOVE_RECURSE "${staged}/bin")
endif()
