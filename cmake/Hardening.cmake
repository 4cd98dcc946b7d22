# The flags Debian's tooling gives a package (dpkg-buildflags: fortify, stack protector strong,
# stack clash and control-flow protection, format security as an error, relro and now), for
# every build a package can come from, all of them asked for (hardening=+all: immediate
# binding too). Where this system's dpkg-buildflags does not know stack clash and control-flow
# protection yet, they are added when the compiler has them; executables are PIE. Optimisation
# and debug levels stay the build type's.
# The sanitizer build goes without: fortify and the sanitizers get in each other's way.
option(SPEDORA_HARDENING "Build with the hardening flags of dpkg-buildflags" ON)
if(SPEDORA_HARDENING AND NOT SPEDORA_SANITIZE)
  find_program(DPKG_BUILDFLAGS_COMMAND dpkg-buildflags)
  if(DPKG_BUILDFLAGS_COMMAND)
    foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
      # From the top of the tree, so that its file-prefix map names this tree.
      execute_process(COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
                              ${DPKG_BUILDFLAGS_COMMAND} --get ${kind}
                      WORKING_DIRECTORY ${CMAKE_SOURCE_DIR} OUTPUT_VARIABLE flags
                      OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
      separate_arguments(flags UNIX_COMMAND "${flags}")
      list(FILTER flags EXCLUDE REGEX "^-(O.*|g)$")
      if(kind STREQUAL "LDFLAGS")
        add_link_options(${flags})
      else()
        add_compile_options(${flags})
      endif()
    endforeach()
    # Generated sources carry the build folder's path: mapped away too.
    add_compile_options(-ffile-prefix-map=${CMAKE_BINARY_DIR}=.)
    include(CheckCXXCompilerFlag)
    foreach(flag -fstack-clash-protection -fcf-protection)
      string(MAKE_C_IDENTIFIER "SPEDORA_HAS${flag}" known)
      check_cxx_compiler_flag(${flag} ${known})
      if(${known})
        add_compile_options(${flag})
      endif()
    endforeach()
    set(CMAKE_POSITION_INDEPENDENT_CODE ON)
    include(CheckPIESupported)
    check_pie_supported()
  else()
    message(STATUS "dpkg-buildflags not found: built without Debian's hardening flags")
  endif()
endif()
