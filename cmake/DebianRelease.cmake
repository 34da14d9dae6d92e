# The Debian release a package is made for, as its version's ending: deb12, deb13; for a
# release still in testing (no VERSION_ID in os-release) its number from distro-info-data's
# table of releases with "~testing" after it, which sorts above the release before it and
# below the package made once it is released (0.1.0~deb13 < 0.1.0~deb14~testing <
# 0.1.0~deb14); with no number known "deb~CODENAME", below every release's package, so that
# it never holds one back. Empty where os-release names no Debian release at all.
#
#   corrimont_debian_release(RELEASE CODENAME OS_RELEASE DISTRO_INFO)
#
# sets RELEASE to the ending and CODENAME to the codename ("unstable" where none is given),
# read from the files OS_RELEASE (/etc/os-release) and DISTRO_INFO
# (/usr/share/distro-info/debian.csv; either may be missing).
function(corrimont_debian_release release_var codename_var os_release distro_info)
  set(release "")
  set(codename unstable)
  set(codename_found FALSE)
  if(EXISTS ${os_release})
    file(STRINGS ${os_release} lines)
    foreach(line IN LISTS lines)
      if(line MATCHES "^VERSION_ID=\"?([0-9]+)")
        set(release deb${CMAKE_MATCH_1})
      elseif(line MATCHES "^VERSION_CODENAME=\"?([a-z]+)")
        set(codename ${CMAKE_MATCH_1})
        set(codename_found TRUE)
      endif()
    endforeach()
  endif()
  if(NOT release AND codename_found)
    set(release deb~${codename})
    if(EXISTS ${distro_info})
      file(STRINGS ${distro_info} rows REGEX "^[0-9]+,[^,]*,${codename},")
      if(rows MATCHES "^([0-9]+),")
        set(release deb${CMAKE_MATCH_1}~testing)
      endif()
    endif()
  endif()
  set(${release_var} "${release}" PARENT_SCOPE)
  set(${codename_var} "${codename}" PARENT_SCOPE)
endfunction()
