# The Debian package, made by CPack from the install rules: `cpack --preset deb` after a
# build, or `cmake --workflow --preset deb` from scratch. Its library dependencies come from
# dpkg-shlibdeps; the programs the agent and the post-install scripts start are recommended.

# The package is made for the Debian release it is built on: dpkg-shlibdeps ties it to that
# release's libraries. Its version says which (0.1.0~deb12, 0.1.0~deb13, 0.1.0~deb14~testing;
# cmake/DebianRelease.cmake): "~" sorts it below a plain 0.1.0, and a machine upgraded to the
# next release takes the next release's package as an upgrade. CORRIMONT_DEBIAN_RELEASE
# overrides what /etc/os-release says.
include(${CMAKE_CURRENT_LIST_DIR}/DebianRelease.cmake)
corrimont_debian_release(debian_release debian_codename /etc/os-release
  /usr/share/distro-info/debian.csv)
if(debian_release MATCHES "^deb~")
  message(STATUS "Debian ${debian_codename} has no release number here (no distro-info-data): "
    "the package's version ends in ~${debian_release}")
endif()
set(CORRIMONT_DEBIAN_RELEASE "${debian_release}" CACHE STRING
  "Debian release the package is made for, as its version ends (deb12, deb13); empty for none")
set(CORRIMONT_PACKAGE_VERSION ${PROJECT_VERSION})
if(CORRIMONT_DEBIAN_RELEASE)
  string(APPEND CORRIMONT_PACKAGE_VERSION "~${CORRIMONT_DEBIAN_RELEASE}")
endif()

# The package's own papers, where Debian keeps them. Compressed the way lintian expects; the
# changelog's newest entry names this package's version and release.
set(packaging_dir ${PROJECT_SOURCE_DIR}/packaging)
set(packaging_out ${CMAKE_BINARY_DIR}/packaging)
configure_file(${packaging_dir}/changelog.in ${packaging_out}/changelog @ONLY)
set(compressed)
foreach(paper ${packaging_out}/changelog ${packaging_dir}/osascript.1)
  get_filename_component(name ${paper} NAME)
  add_custom_command(OUTPUT ${packaging_out}/${name}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${packaging_out}
    COMMAND gzip -9nc ${paper} > ${packaging_out}/${name}.gz
    DEPENDS ${paper} VERBATIM)
  list(APPEND compressed ${packaging_out}/${name}.gz)
endforeach()
add_custom_target(packaging_papers ALL DEPENDS ${compressed})

set(CORRIMONT_PACKAGE corrimont)
install(FILES ${packaging_dir}/copyright ${packaging_out}/changelog.gz
  DESTINATION usr/share/doc/${CORRIMONT_PACKAGE})
install(FILES ${packaging_out}/osascript.1.gz DESTINATION usr/share/man/man1)
install(FILES ${packaging_dir}/lintian-overrides
  DESTINATION usr/share/lintian/overrides RENAME ${CORRIMONT_PACKAGE})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${CORRIMONT_PACKAGE})
set(CPACK_PACKAGE_VERSION ${CORRIMONT_PACKAGE_VERSION})
set(CPACK_PACKAGE_VENDOR "Corrimont developers")
set(CPACK_PACKAGE_CONTACT "Corrimont developers <packaging@corrimont.example>")
set(CPACK_PACKAGING_INSTALL_PREFIX "/")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# xdg-open opens the synced folder from the agent's menu; GIO's metadata daemon keeps the
# folder icon; pkexec asks for the password when the post-install tool is not run as root.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils, gvfs, gvfs-daemons, pkexec")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop agent and tools of the SkelvanePlus backup product")
# The long description, below the summary: CPack indents its lines and turns the empty
# line into " .".
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "The programs that sit around the SkelvanePlus online-backup product on a Linux
desktop, laid out inside the product's application bundle
/Applications/SkelvanePlus.app, which the product's own installer completes.

CorrimontMenulet.app is the tray agent: it talks to the product's local
service, shows its messages as balloons and a status menu, and adds the synced
folder to the file managers' sidebars. Haulquill uploads files to the backup
server and downloads them. Plinthwise is the post-install tool the product's
installer runs; /usr/bin/osascript runs its scripts.")
include(CPack)
