/* libtovra.so is the core's static library linked whole; this unit only gives the shared
   library a source of its own. */
