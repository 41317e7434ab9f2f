# Debian packages by CPack from the normal build: cmake --build build --target package
# writes build/packages/*.deb, one package per install component, installed under /usr.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kttavix)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "KtTavix maintainers <maintainers@kttavix.invalid>")
set(CPACK_OUTPUT_FILE_PREFIX ${PROJECT_BINARY_DIR}/packages)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
# Depends computed from the binaries by dpkg-shlibdeps. The project's own libraries are
# looked up in the build tree, and their package comes in through the component dependencies.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
get_target_property(device_dir KtTavixDevice BINARY_DIR)
get_target_property(framework_dir KtFramework BINARY_DIR)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${device_dir} ${framework_dir})

set(CPACK_COMPONENTS_ALL runtime dev)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libkttavixdevice${PROJECT_VERSION_MAJOR})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION "Client library for networked 3D laser vision sensors
libKtTavixDevice finds, configures and streams the sensors over the network; libKtFramework is the component framework it builds on.")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME libkttavixdevice-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_DEV_DEPENDS runtime)
set(CPACK_COMPONENT_DEV_DESCRIPTION "Development files of libKtTavixDevice
Headers, the link libraries, the CMake package (find_package(KtTavix)) and the pkg-config file (KtTavix).")

if(TARGET tavix AND TARGET tavix-sim)
  list(APPEND CPACK_COMPONENTS_ALL tools)
  set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME kttavix-tools)
  set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION science)
  set(CPACK_COMPONENT_TOOLS_DEPENDS runtime)
  set(CPACK_COMPONENT_TOOLS_DESCRIPTION "Command-line tool and emulator for networked 3D laser vision sensors
tavix finds, inspects, configures and streams the sensors; tavix-sim emulates them. With manual pages and bash completion.")
endif()

if(TARGET kttavix_core)
  list(APPEND CPACK_COMPONENTS_ALL python)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-kttavix)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
  set(CPACK_COMPONENT_PYTHON_DEPENDS runtime)
  # The extension modules are built for this one Python version.
  math(EXPR next_minor "${KT_PYTHON_VERSION_MINOR} + 1")
  set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS
      "python3 (>= ${KT_PYTHON_VERSION_MAJOR}.${KT_PYTHON_VERSION_MINOR}), python3 (<< ${KT_PYTHON_VERSION_MAJOR}.${next_minor}), python3-numpy")
  set(CPACK_DEBIAN_PYTHON_PACKAGE_CONTROL_EXTRA
      ${PROJECT_SOURCE_DIR}/cmake/debian/postinst ${PROJECT_SOURCE_DIR}/cmake/debian/prerm)
  set(CPACK_COMPONENT_PYTHON_DESCRIPTION "Python module for networked 3D laser vision sensors
kttavix streams the sensors' points into numpy arrays and runs an emulated sensor in-process, for Debian's python3.")
endif()
include(CPack)
