# Where `cmake --install` puts the programs. The tree is rooted at the install prefix, which
# is "/" unless one is given: the product's fixed paths are absolute, so a prefix (or
# DESTDIR) only moves the whole tree for staging, as the Debian package does.
if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT)
  set(CMAKE_INSTALL_PREFIX "/" CACHE PATH "Root of the installed tree" FORCE)
endif()

# Folders made by the install get these modes whatever the umask is.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# The product bundle's resource folder comes from the programs' own header of fixed paths,
# so the installed layout and the paths the programs look in cannot drift apart.
file(STRINGS ${PROJECT_SOURCE_DIR}/platform/bundle/ProductPaths.h resources_line
  REGEX "std::string_view resources = \"[^\"]+\"")
string(REGEX REPLACE ".*\"/([^\"]+)\".*" "\\1" CORRIMONT_INSTALL_PRODUCT_RESOURCES
  "${resources_line}")
if(NOT CORRIMONT_INSTALL_PRODUCT_RESOURCES MATCHES "^[^/].*/Contents/Resources$")
  message(FATAL_ERROR "No bundle resource folder found in platform/bundle/ProductPaths.h")
endif()
string(REGEX REPLACE "/Resources$" "" product_contents "${CORRIMONT_INSTALL_PRODUCT_RESOURCES}")

# The agent: CorrimontMenulet.app in the product's resources, where the post-install tool
# starts it and registers it as a login item.
set(CORRIMONT_INSTALL_AGENT_BUNDLE
  ${CORRIMONT_INSTALL_PRODUCT_RESOURCES}/CorrimontMenulet.app)
# The transfer tool and the post-install tool: the product starts both, so they live in the
# bundle's own folder of programs.
set(CORRIMONT_INSTALL_PRODUCT_PROGRAMS ${product_contents}/MacOS)
# The script runner: the post-install tool's administrator script names /usr/bin/osascript.
set(CORRIMONT_INSTALL_SCRIPT_RUNNER_DIR usr/bin)
