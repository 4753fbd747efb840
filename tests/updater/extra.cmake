# The updater's tests talk to a server of their own on this port, so they run one at a time.
set(KS_TEST_UPDATE_PORT 47391)
target_sources(${target} PRIVATE ${CMAKE_SOURCE_DIR}/app/site/UpdateSite.cpp)
target_compile_definitions(${target} PRIVATE
  KS_UPDATE_SITE="http://127.0.0.1:${KS_TEST_UPDATE_PORT}" KS_TEST_UPDATE_PORT=${KS_TEST_UPDATE_PORT})
