# The maker's site and support mailbox, build settings. Test programs compile app/site/UpdateSite.cpp again with the address
# of their own local server; their object then takes the place of this library's.
set(KS_UPDATE_SITE "https://velkaron.com" CACHE STRING "The origin of the update service and the shop")
set(KS_SUPPORT_ADDRESS "support@velkaron.com" CACHE STRING "The mailbox that problem reports are mailed to")
add_library(ks_update_site STATIC ${CMAKE_SOURCE_DIR}/app/site/UpdateSite.cpp)
target_link_libraries(ks_update_site PRIVATE ks_juce)
target_include_directories(ks_update_site PRIVATE ${CMAKE_SOURCE_DIR})
target_compile_definitions(ks_update_site PRIVATE KS_UPDATE_SITE="${KS_UPDATE_SITE}" KS_SUPPORT_ADDRESS="${KS_SUPPORT_ADDRESS}")
pkg_check_modules(KS_CRYPTO REQUIRED IMPORTED_TARGET libcrypto)
target_link_libraries(ks_app PUBLIC ks_update_site PkgConfig::KS_CRYPTO)

# The application's version, as the log, the reports and the updater quote it: the project's VERSION.
configure_file(${CMAKE_SOURCE_DIR}/app/Version.h.in ${CMAKE_BINARY_DIR}/generated/app/Version.h @ONLY)
target_include_directories(ks_app PUBLIC ${CMAKE_BINARY_DIR}/generated)
