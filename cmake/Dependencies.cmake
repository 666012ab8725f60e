# Third-party libraries, linked statically: their .a files come with the Debian -dev packages.
# Start-up time is sorn's hottest path, and every shared library costs at each start.

function(sorn_static_library var name)
  find_library(${var} NAMES lib${name}.a REQUIRED)
  set(${var} ${${var}} PARENT_SCOPE)
endfunction()

set(OPENSSL_USE_STATIC_LIBS TRUE)
find_package(OpenSSL 3 REQUIRED)
find_package(Threads REQUIRED)
find_package(Boost 1.81 REQUIRED)
find_package(nlohmann_json 3.11 REQUIRED)

sorn_static_library(SECP256K1_LIB secp256k1)
sorn_static_library(UTF8PROC_LIB utf8proc)
sorn_static_library(IDN2_LIB idn2)
sorn_static_library(UNISTRING_LIB unistring)
sorn_static_library(YAML_LIB yaml)
sorn_static_library(CARES_LIB cares)

add_library(dep_secp256k1 INTERFACE)
target_link_libraries(dep_secp256k1 INTERFACE ${SECP256K1_LIB})

add_library(dep_utf8proc INTERFACE)
target_link_libraries(dep_utf8proc INTERFACE ${UTF8PROC_LIB})
target_compile_definitions(dep_utf8proc INTERFACE UTF8PROC_STATIC)

add_library(dep_idn2 INTERFACE)
target_link_libraries(dep_idn2 INTERFACE ${IDN2_LIB} ${UNISTRING_LIB})

add_library(dep_yaml INTERFACE)
target_link_libraries(dep_yaml INTERFACE ${YAML_LIB})
target_compile_definitions(dep_yaml INTERFACE YAML_DECLARE_STATIC)

# Name resolution without glibc's NSS modules (a static binary cannot load them) and without a thread.
add_library(dep_cares INTERFACE)
target_link_libraries(dep_cares INTERFACE ${CARES_LIB})
target_compile_definitions(dep_cares INTERFACE CARES_STATICLIB)

add_library(dep_openssl INTERFACE)
target_link_libraries(dep_openssl INTERFACE OpenSSL::SSL OpenSSL::Crypto ${CMAKE_DL_LIBS} Threads::Threads)

# Boost.Asio and Boost.Beast are header-only; keep them to the few files that do I/O.
add_library(dep_boost INTERFACE)
target_link_libraries(dep_boost INTERFACE Boost::headers Threads::Threads)
target_compile_definitions(dep_boost INTERFACE BOOST_ASIO_NO_DEPRECATED BOOST_BEAST_USE_STD_STRING_VIEW)

add_library(dep_json INTERFACE)
target_link_libraries(dep_json INTERFACE nlohmann_json::nlohmann_json)
