# The Debian package: `cpack -G DEB` in the build folder (or `make deb`).
# Its dependencies come from the shared libraries the executable links, as
# dpkg-shlibdeps computes them.
set(CPACK_PACKAGE_NAME dideroz)
set(CPACK_PACKAGE_VENDOR "the DiderOz authors")
set(CPACK_PACKAGE_CONTACT "The DiderOz authors <dideroz@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "mip level rebuilder for train simulator textures")
# Lines of the long description, each within 80 columns once packed.
set(CPACK_PACKAGE_DESCRIPTION
    "DiderOz rebuilds the mip levels of .ace textures, the texture format of a"
    "train simulator. It keeps the top level exactly as it is, recomputes every"
    "lower level from it by 2 x 2 averaging, optionally turns an 8-bit alpha"
    "channel into a 1-bit mask, and puts the rebuilt file in place of the old"
    "one in one atomic step."
    ""
    "It works on one texture from the command line or in a small window, and"
    "on whole folder trees in its directory window.")
list(JOIN CPACK_PACKAGE_DESCRIPTION "\n" CPACK_PACKAGE_DESCRIPTION)
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# What Debian's policy adds in the documentation folder: the licence as the
# copyright file, a compressed changelog and manual page.
configure_file(${CMAKE_CURRENT_LIST_DIR}/deb_changelog.in deb/changelog @ONLY)
set(DIDEROZ_DEB_CHANGELOG ${CMAKE_CURRENT_BINARY_DIR}/deb/changelog)
configure_file(${CMAKE_CURRENT_LIST_DIR}/deb_docs.cmake.in deb/deb_docs.cmake @ONLY)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_BINARY_DIR}/deb/deb_docs.cmake)
include(CPack)
