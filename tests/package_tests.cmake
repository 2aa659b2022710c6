# SPDX-License-Identifier: GPL-3.0-or-later
# The window's icon, the installed tree, the manual page and the Debian package.
kelvaro_add_test(tst_programicon)
target_link_libraries(tst_programicon PRIVATE Qt6::Svg)
target_include_directories(tst_programicon PRIVATE ${PROJECT_SOURCE_DIR})
target_compile_definitions(tst_programicon PRIVATE KELVARO_ICON_SOURCE="${PROJECT_SOURCE_DIR}/res/images/kelvaro.svg")

add_test(NAME package_install
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/package/check_install.sh
                 ${PROJECT_BINARY_DIR} ${PROJECT_SOURCE_DIR} ${KELVARO_VERSION} ${KELVARO_APP_ID})
add_test(NAME package_deb
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/package/check_deb.sh ${PROJECT_BINARY_DIR} ${KELVARO_VERSION}
                 ${KELVARO_APP_ID})
add_test(NAME package_lintian
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/package/check_lintian.sh ${PROJECT_BINARY_DIR})
add_test(NAME package_manpage_options
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/package/check_manpage_options.sh
                 $<TARGET_FILE:kelvaro> ${PROJECT_BINARY_DIR}/packaging/kelvaro.1)
add_test(NAME package_helpfile_options
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/package/check_helpfile_options.sh
                 $<TARGET_FILE:kelvaro> ${PROJECT_SOURCE_DIR}/res/help/kelvaro.HLP)
# The README's install command after ./run.sh, on a fresh build tree built as run.sh
# builds it. It compiles the program once more.
add_test(NAME package_install_after_run_sh
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/package/check_run_install.sh ${PROJECT_BINARY_DIR})
# It makes the install's files anew in the build tree: no other test may read them meanwhile.
set_tests_properties(package_install_after_run_sh PROPERTIES TIMEOUT 300)
set_tests_properties(package_install package_deb package_lintian package_install_after_run_sh
                     PROPERTIES RESOURCE_LOCK build_tree_install)

# The devices of --simulate: the program's own list, --help, the manual page, the help
# file and the README name the same.
add_test(NAME package_simulate_devices
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/package/check_simulate_devices.sh
                 $<TARGET_FILE:kelvaro> ${PROJECT_BINARY_DIR}/packaging/kelvaro.1
                 ${PROJECT_SOURCE_DIR}/res/help/kelvaro.HLP ${PROJECT_SOURCE_DIR}/README.md)
set_tests_properties(package_install package_deb package_lintian package_manpage_options package_helpfile_options
                     package_simulate_devices PROPERTIES TIMEOUT 300)

# The window on a Wayland compositor alone (weston's headless backend), with and
# without Qt's Wayland plug-in.
foreach(mode IN ITEMS window without-plugin)
    add_test(NAME wayland_${mode}
             COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/package/check_wayland.sh $<TARGET_FILE:kelvaro> ${mode})
    set_tests_properties(wayland_${mode} PROPERTIES TIMEOUT 120 SKIP_RETURN_CODE 77)
endforeach()

# The built programs load no library from the folder they are started in.
add_test(NAME build_runpath
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/package/check_runpath.sh
                 $<TARGET_FILE:kelvaro> $<TARGET_FILE:tst_programicon> $<TARGET_FILE:kelvaro_sigrok>)
