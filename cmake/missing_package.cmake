# Runs in place of a test or a target whose package is missing: it fails and names the
# package, so that a missing package never passes for a test that passed.
# Usage: cmake -Dneed=WHAT -Dpackage=DEBIAN_PACKAGE -P missing_package.cmake
message(FATAL_ERROR "${need} is missing; on Debian: apt-get install ${package}")
