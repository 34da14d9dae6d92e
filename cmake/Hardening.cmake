# Debian's hardening, as the archive builds every package: the flags of this release's
# dpkg-buildflags for its hardening feature, all of it (bindnow too, which lintian asks
# for): stack protector, _FORTIFY_SOURCE, format checks, full RELRO. Only those: the build
# type keeps choosing optimisation and debug information. For every target, so that the
# tests and benchmarks run the code as the package ships it.
#
# Not in the sanitizer and fuzz builds: AddressSanitizer checks what the stack protector and
# the fortified libc calls check, and the fortified calls bypass some of its interceptors.
# _FORTIFY_SOURCE is left out of unoptimised (Debug) builds, where glibc only warns of it.
option(CORRIMONT_HARDENING "Debian's hardening flags (dpkg-buildflags) in builds without sanitizers" ON)

if(CORRIMONT_HARDENING AND NOT CORRIMONT_SANITIZE AND NOT CORRIMONT_FUZZ)
  find_program(CORRIMONT_DPKG_BUILDFLAGS dpkg-buildflags)
  set(hardening_cppflags)
  set(hardening_cflags)
  set(hardening_cxxflags)
  set(hardening_ldflags)
  if(CORRIMONT_DPKG_BUILDFLAGS)
    foreach(kind CPPFLAGS CFLAGS CXXFLAGS LDFLAGS)
      execute_process(
        COMMAND ${CMAKE_COMMAND} -E env
          "DEB_BUILD_MAINT_OPTIONS=hardening=+all optimize=-all reproducible=-all qa=-all future=-all sanitize=-all"
          "DEB_CFLAGS_MAINT_STRIP=-g -O2" "DEB_CXXFLAGS_MAINT_STRIP=-g -O2"
          ${CORRIMONT_DPKG_BUILDFLAGS} --get ${kind}
        OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE
        RESULT_VARIABLE status)
      if(NOT status EQUAL 0)
        message(FATAL_ERROR "dpkg-buildflags --get ${kind} failed (${status})")
      endif()
      string(TOLOWER ${kind} name)
      separate_arguments(hardening_${name} UNIX_COMMAND "${flags}")
    endforeach()
  else()
    # Without dpkg-dev (the demo's packages): what Debian 12's dpkg-buildflags gives.
    set(hardening_cppflags -D_FORTIFY_SOURCE=2)
    set(hardening_cflags -fstack-protector-strong -Wformat -Werror=format-security)
    set(hardening_cxxflags ${hardening_cflags})
    set(hardening_ldflags -Wl,-z,relro -Wl,-z,now)
  endif()
  message(STATUS "Hardening: ${hardening_cppflags} ${hardening_cxxflags} ${hardening_ldflags}")
  foreach(flag IN LISTS hardening_cppflags)
    add_compile_options($<$<NOT:$<CONFIG:Debug>>:${flag}>)
  endforeach()
  foreach(flag IN LISTS hardening_cflags)
    add_compile_options($<$<COMPILE_LANGUAGE:C>:${flag}>)
  endforeach()
  foreach(flag IN LISTS hardening_cxxflags)
    add_compile_options($<$<COMPILE_LANGUAGE:CXX>:${flag}>)
  endforeach()
  add_link_options(${hardening_ldflags})
endif()
