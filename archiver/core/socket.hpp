#pragma once
// What differs between platforms about the server's sockets.

#include <boost/asio/io_context.hpp>
#include <cstdint>

#include "error.hpp"

namespace tarvelo {

// Prepares a listening socket before it is bound. On Windows the address is
// taken for exclusive use, so no other process can bind the port while we
// hold it (SO_REUSEADDR would let one steal it, and is never set). On POSIX
// SO_REUSEADDR only lets a restart bind while old connections linger.
outcome prepareListenSocket(std::uintptr_t nativeSocket);

// Sets up the bookkeeping of many connections, once, as the server begins.
// Asio's POSIX reactor keeps the record of every socket it has seen in a
// pool that it never frees; records made during a burst of connections end
// up scattered between other allocations and keep those pages resident for
// good. Made in one run at the start they sit together, and a burst of up
// to 512 connections leaves no pages behind. Windows keeps no such records.
void prepareConnectionRecords(boost::asio::io_context& ioc);

}  // namespace tarvelo
