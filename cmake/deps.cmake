# gRPC and Protocol Buffers from the distribution, as one interface target: tv_rpc_deps.
# Its link flags are plain -l names, so an executable links the shared libraries by default and
# the static archives when it links with -static (see tv_link_static).
# The programs speak to and serve localhost without TLS, so they take gRPC's build without security
# (no OpenSSL, no xDS): the static tool's code shrinks from 16.8 to 10.9 MB, and a bare run from
# 4.0 to 3.2 ms (bench/compare.sh: 2.72 to 2.28 times the static help program; daemon down 2.19
# to 1.92 times /bin/true; every call about 2.5 ms faster). Debian's grpc_unsecure.pc leaves out
# the static libraries that grpc.pc names (upb, re2, c-ares, address_sorting, zlib): they are added
# here.
find_package(PkgConfig REQUIRED)
pkg_check_modules(TV_RPC REQUIRED grpc++_unsecure protobuf)

add_library(tv_rpc_deps INTERFACE)
target_include_directories(tv_rpc_deps SYSTEM INTERFACE ${TV_RPC_INCLUDE_DIRS})
target_link_libraries(tv_rpc_deps INTERFACE ${TV_RPC_STATIC_LDFLAGS} -lupb -lre2 -lcares
                      -laddress_sorting -lz)

# A short-lived command-line process spends most of its start-up loading shared objects; linked
# statically it starts several times faster. Sanitizer runtimes need dynamic linking.
if(TOLVA_SANITIZE OR TOLVA_FUZZ)
  set(TOLVA_STATIC_LINK OFF)
else()
  option(TOLVA_STATIC_LINK "Link the client statically" ON)
endif()

function(tv_link_static target)
  if(TOLVA_STATIC_LINK)
    target_link_options(${target} PRIVATE -static)
    # The linker notes that getaddrinfo in a static program may load NSS modules at run time; the
    # files and DNS sources are built into this C library, so "localhost" resolves without them.
  endif()
endfunction()

# Every executable of a sanitizer build (the fuzz build is one) carries the project's leak-report
# suppressions, so that programs started by tests (whose environment the tests set) and fuzz
# targets use them too.
function(tv_sanitizer_defaults target)
  if(TOLVA_SANITIZE OR TOLVA_FUZZ)
    target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/cmake/lsan_suppressions.cpp)
  endif()
endfunction()

# YAML writer of the LED configuration listing (yaml-cpp), linked like the RPC libraries: plain -l
# names, so that a static link takes the archive.
pkg_check_modules(TV_YAML REQUIRED yaml-cpp)
add_library(tv_yaml_deps INTERFACE)
target_include_directories(tv_yaml_deps SYSTEM INTERFACE ${TV_YAML_INCLUDE_DIRS})
target_link_libraries(tv_yaml_deps INTERFACE ${TV_YAML_STATIC_LDFLAGS})

# Precompiles the generated API header `header` for `target`, whose files nearly all include it:
# parsing the RPC header takes 6 to 8 s per file. Only without a compiler cache: the cache would hash
# the 350 MB precompiled header at every compile (1.5 s each), and its hits make the parse moot.
# Without a cache (scripts/demo.sh on a fresh machine), measured at -O2 -g, the nouns took 215 s of
# CPU instead of 350, the simulated daemon 145 instead of 172, and the demo from nothing in a
# minimal Debian 12 root on two cores 6 min 8 s instead of 8 min 11 s.
function(tv_precompile_api target header)
  if(NOT CMAKE_CXX_COMPILER_LAUNCHER)
    target_precompile_headers(${target} PRIVATE <${header}>)
  endif()
endfunction()
