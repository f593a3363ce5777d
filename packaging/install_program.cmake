# Runs at install time: puts the built program in place as bin/tgwguard, readable
# by root only (it holds the verifier). When a program is installed there already,
# its password record is carried into the new one first, as the package's upgrade
# does, and the new program is renamed over the old one only then: a set password
# is never replaced by the factory record. The carry tool does both under the lock
# of root's saves, so that a password change meanwhile is not lost. A program there
# that holds no record is left alone and the install fails.
set(program "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/bin/tgwguard")
set(next "${program}.install-next")
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${CMAKE_INSTALL_PREFIX}/bin/tgwguard")
message(STATUS "Installing: ${program}")

get_filename_component(bin_dir "${program}" DIRECTORY)
file(MAKE_DIRECTORY "${bin_dir}")
# A link to nothing may stand for a program moved away with its password: never put
# a program without one there unasked.
if(IS_SYMLINK "${program}" AND NOT EXISTS "${program}")
  file(READ_SYMLINK "${program}" target)
  message(FATAL_ERROR "${program} is a symbolic link to ${target}, which does not exist, so its "
                      "password cannot be kept; it is left as it was. Remove it first to install a "
                      "program without a password.")
endif()
file(REMOVE "${next}")
file(COPY_FILE "${TGW_BUILT_PROGRAM}" "${next}")
file(CHMOD "${next}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
if(EXISTS "${program}")
  execute_process(COMMAND "${TGW_CARRY_RECORD}" "${program}" "${next}" "${program}"
                  RESULT_VARIABLE carried ERROR_VARIABLE why)
  if(NOT carried EQUAL 0)
    file(REMOVE "${next}")
    string(STRIP "${why}" why)
    message(FATAL_ERROR "${why}\nThe password of ${program} could not be kept; it is left as "
                        "it was. Remove it first to install a program without a password.")
  endif()
  message(STATUS "Kept the password record of ${program} in the new program")
else()
  file(RENAME "${next}" "${program}")
endif()
