# quorva_tcpcore: the simulator's TCP server core, which the tests' loopback servers
# (tests/support) and the benchmarks use too; included by each, so it exists with or without
# the tools.
if(NOT TARGET quorva_tcpcore)
  add_library(quorva_tcpcore STATIC ${CMAKE_CURRENT_LIST_DIR}/TcpServer.cpp)
  target_include_directories(quorva_tcpcore PUBLIC ${CMAKE_CURRENT_LIST_DIR})
  target_link_libraries(quorva_tcpcore PUBLIC quorva_platform Threads::Threads)
  if(QUORVA_SANITIZE)
    # Under AddressSanitizer a thread start takes a file descriptor, so with none left
    # std::thread throws; on that path UBSan's vptr check misreads libstdc++'s own thread
    # state (its type information lives in the library) and stops the process.
    target_compile_options(quorva_tcpcore PRIVATE -fno-sanitize=vptr)
  endif()
endif()

# quorva_tlsfront: TLS (OpenSSL) in front of a TcpServer, with certificates made at start; the
# simulator's --tls and the tests' https servers. Not in the Windows build, which has no
# OpenSSL (its https cases stay on Linux).
if(NOT TARGET quorva_tlsfront AND NOT WIN32)
  find_package(OpenSSL REQUIRED COMPONENTS SSL Crypto)
  add_library(quorva_tlsfront STATIC ${CMAKE_CURRENT_LIST_DIR}/TlsFront.cpp)
  target_link_libraries(quorva_tlsfront PUBLIC quorva_tcpcore OpenSSL::SSL OpenSSL::Crypto)
endif()
