# The Debian package (cpack -G DEB, see scripts/deb.sh): what `cmake --install` puts under
# /usr, with the libraries' packages found by dpkg-shlibdeps and the free ROM it starts on.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velmor)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Velmor developers <velmor@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "emulator of the ZX Spectrum and of the machines built on it")
set(CPACK_PACKAGE_DESCRIPTION "Velmor emulates the ZX Spectrum 48K, 128K and +3 and the Eastern-European
machines built on it: Pentagon, Scorpion (also with the PROF ROM), ATM-Turbo
4.50, 2+ and 3, Profi, KAY and Quorum, with t-state-exact timing, ray-painted
video and band-limited sound. It runs software from snapshots, tapes and disk
images, has a full-screen debugger, and its recolor engine paints colour
images over monochrome game graphics.")
set(CPACK_DEBIAN_PACKAGE_SECTION otherosfs)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "opense-basic")
# Video capture, VTX recordings and the help page run these programs.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "ffmpeg, jlha-utils, xdg-utils")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
include(CPack)
