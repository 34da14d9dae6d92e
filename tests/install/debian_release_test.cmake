# The package version's ending for each kind of release, and how the versions sort (dpkg's
# own comparison): a testing build between the release before it and its own release's, one
# with no number known below every release's. Run with cmake -DSOURCE_DIR=... -DWORK=... -P.
include(${SOURCE_DIR}/cmake/DebianRelease.cmake)
file(MAKE_DIRECTORY ${WORK})
set(table ${WORK}/debian.csv)
file(WRITE ${table} "version,codename,series,created,release,eol\n"
  "13,Trixie,trixie,2023-06-10,2025-08-09\n14,Forky,forky,2025-08-09\n,Sid,sid,1993-08-16\n")
function(expect os_release_text distro_info expected)
  file(WRITE ${WORK}/os-release "${os_release_text}")
  corrimont_debian_release(release codename ${WORK}/os-release ${distro_info})
  if(NOT "${release}" STREQUAL "${expected}")
    message(SEND_ERROR "os-release \"${os_release_text}\": \"${release}\", not \"${expected}\"")
  endif()
endfunction()
expect("VERSION_ID=\"13\"\nVERSION_CODENAME=trixie\n" ${table} deb13)
expect("PRETTY_NAME=\"Debian GNU/Linux forky/sid\"\nVERSION_CODENAME=forky\n" ${table}
  deb14~testing)
expect("VERSION_CODENAME=forky\n" ${WORK}/no-such-table deb~forky)
expect("VERSION_CODENAME=sid\n" ${table} deb~sid)
expect("NAME=\"Some Linux\"\n" ${table} "")

find_program(DPKG dpkg)
if(DPKG)
  foreach(pair "0.1.0~deb13;0.1.0~deb14~testing" "0.1.0~deb14~testing;0.1.0~deb14"
      "0.1.0~deb~forky;0.1.0~deb12" "0.1.0~deb14~testing;0.1.0")
    list(GET pair 0 lower)
    list(GET pair 1 higher)
    execute_process(COMMAND ${DPKG} --compare-versions ${lower} lt ${higher}
      RESULT_VARIABLE sorted)
    if(NOT sorted EQUAL 0)
      message(SEND_ERROR "${lower} does not sort below ${higher}")
    endif()
  endforeach()
endif()
