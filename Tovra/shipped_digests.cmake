# Writes the list of the packages this build ships, beside the directory that holds them:
# "<sha256>  <file name>" for each *.tovra of SOURCE (the shipped packages as the source tree
# has them), into OUT. The host installs trusted only the files this list names with these
# digests. Run as: cmake -DSOURCE=<dir> -DOUT=<file> -P shipped_digests.cmake
file(GLOB shipped RELATIVE "${SOURCE}" "${SOURCE}/*.tovra")
list(SORT shipped)
set(lines "")
foreach(name IN LISTS shipped)
  file(SHA256 "${SOURCE}/${name}" digest)
  string(APPEND lines "${digest}  ${name}\n")
endforeach()
file(WRITE "${OUT}" "${lines}")
