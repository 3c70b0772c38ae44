# A Debian package of what `cmake --install` installs, built by scripts/package with
# `cpack -G DEB` in the release build folder.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tallyvane)
set(CPACK_PACKAGE_VENDOR "Tallyvane developers")
set(CPACK_PACKAGE_CONTACT "Tallyvane developers <dev@tallyvane.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Tally of this month's ride and delivery allowance")
set(CPACK_PACKAGE_DESCRIPTION
    "Tallyvane tells an employee how much of this billing month's company ride and delivery\n"
    "allowance is already spent, and on which orders: per-service counts and totals, what is\n"
    "left of the cap, the spending pace, a detail list per service and a report to share.\n"
    "The same check runs without a window as tallyvane check.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# The package, and CPack's work folder, stay in the build folder whatever folder cpack runs in.
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR})
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# The shared libraries the program links come from dpkg-shlibdeps; the QML modules it loads at run
# time are no link dependency and are named here. The folder list model is what Qt's own file
# dialog needs when the desktop offers none ("Lưu báo cáo…", "Xuất CSV").
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(_qml_modules
    qml6-module-qtqml qml6-module-qtqml-workerscript qml6-module-qtquick
    qml6-module-qtquick-controls qml6-module-qtquick-templates qml6-module-qtquick-layouts
    qml6-module-qtquick-window qml6-module-qtquick-shapes qml6-module-qtquick-dialogs
    qml6-module-qt-labs-folderlistmodel)
list(JOIN _qml_modules ", " CPACK_DEBIAN_PACKAGE_DEPENDS)

include(CPack)
