# Unity builds of the libraries whose files all compile against Qt, where parsing Qt's headers
# is most of each file's compile time: a batch of files parses them once, and the three take
# about a third of the compiler's time they take file by file. Off by default, since a change
# to one file then recompiles its whole batch and the compiler cache keeps less; the demo's
# configuration, built once from nothing, turns it on (CORRIMONT_QT_UNITY).
if(NOT CORRIMONT_QT_UNITY)
  return()
endif()

# A file that cannot share a batch says so where it is listed (SKIP_UNITY_BUILD_INCLUSION).
set_target_properties(platform_ui platform_notify menulet_agent PROPERTIES UNITY_BUILD ON)
