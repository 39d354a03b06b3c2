# The Debian package (`make package`): CPack's DEB generator over the install rules of the main
# file, with the runtime dependencies dpkg-shlibdeps finds in the two programs plus those no
# linker sees: libssh and libsecret, which the programs open on first use; the icon font
# (without it every icon is drawn as its clipped ligature name, "add"); the toolkit's Russian
# texts; a font with Cyrillic. The xcb platform plug-in ships in libqt6gui6 on Debian 12, which
# dpkg-shlibdeps names already. A Secret Service, which keeps the key of saved passwords, is
# recommended: without one passwords are simply not saved.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorl-terminal)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "QUORL-Terminal maintainers <maintainers@quorl-terminal.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "terminal for COM ports, raw TCP and SSH tunnels")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "A desktop terminal for engineers who commission and debug building-automation\n"
    "controllers: serial ports, raw TCP client and listener, and TCP links through\n"
    "an SSH gateway. Traffic is shown as timestamped text, hex dumps or decoded DAV\n"
    "frames; quick commands, a DAV frame builder and a round-trip speed test help\n"
    "with the device. The quorl command scripts the same from a shell.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-material-design-icons-iconfont, qt6-translations-l10n, fonts-dejavu-core")
# libssh and libsecret are opened on first use (cmake/lazy_libraries.cmake): no linker sees them.
if(QUORL_LAZY_LIBS_BUILT)
  string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", libssh-4 (>= 0.10.0), libsecret-1-0 (>= 0.18)")
endif()
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gnome-keyring | keepassxc")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Manual pages and the changelog go in compressed, as Debian's policy asks, without a time stamp.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/package_compress.cmake)
include(CPack)
