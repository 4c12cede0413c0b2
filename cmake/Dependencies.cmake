# Every third-party library comes from a Debian package (scripts/install-deps.sh).
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(CURL REQUIRED)
find_package(nlohmann_json 3.10 REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(ZLIB REQUIRED)
find_package(ICU REQUIRED COMPONENTS uc i18n data)
pkg_check_modules(RE2 REQUIRED IMPORTED_TARGET re2)
pkg_check_modules(SYSTEMD IMPORTED_TARGET libsystemd)
pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui Widgets DBus Network)

if(OVELLIN_BUILD_TESTS)
  find_package(GTest REQUIRED)
  # Debian's cpp-httplib is a compiled library whose header must be read with
  # the same configuration it was built with (its pkg-config flags).
  pkg_check_modules(CPPHTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
endif()
if(OVELLIN_BUILD_BENCHMARKS AND OVELLIN_BUILD_TESTS)
  find_package(benchmark REQUIRED)
endif()
