# The application tests feed the input meter through a JACK client of their own.
target_link_libraries(${target} PRIVATE ks_testjack)
