# sqrt and friends never need to set errno in the amp's signal path.
target_compile_options(ks_amp PRIVATE -fno-math-errno)
