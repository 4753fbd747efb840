# The screen tests play into the input and record the output through a JACK client of their own.
target_link_libraries(${target} PRIVATE ks_testjack)
