#pragma once

// The socket layer of the private device protocol: plain functions with integer results over
// POSIX sockets. Sockets are raw descriptors (-1 = none) because callers own what these functions
// hand out. Nothing throws.
//
// What always holds: sockets made here are non-blocking and close-on-exec; every send passes
// MSG_NOSIGNAL (a closed peer is an error result, never SIGPIPE); every wait is a poll, so any
// descriptor number works; a non-blocking connect counts as made only when SO_ERROR reads 0.
// Addresses are IPv4: "network order" values as they sit in sockaddr_in, ports in host order.
//
// Diagnostics: failures of the socket calls write one warning record to the process log through
// SWL_Diag (source file name and line, then the system's text for errno); errno is kept for the
// caller. Nothing of this layer writes to the terminal.
//
// Threading: the functions keep no state but the start-up count; a socket is used by one thread
// at a time unless the caller serialises it.

#include <sys/socket.h>

#include <cstdint>

// Counted start-up and clean-up of the socket library. The first SWL_Init starts it, later calls
// only count; SWL_Quit does nothing while the count is 0 and the call that brings it back to 0
// cleans up. Both return 0, or 1 after printing the failure. On Linux the sockets need no
// start-up, so only the count changes.
int SWL_Init();
int SWL_Quit();

// The current start-up count.
unsigned SWL_InitCount();

// Logs "<file name> <line> " and strerror(errno) at warning level; errno is left as it was.
void SWL_Diag(const char* file, int line);
// The second diagnostic sink: takes a text and an error code and does nothing with them.
void SWL_DebugSink(const char* text, int code);

// A non-blocking, close-on-exec socket with SO_REUSEADDR; -1 when creation or the option fails.
int SWL_CreateSocket(int family, int type, int protocol);
// Closes the socket (when one is held) and sets the handle to -1; close's result (0 with none).
int SWL_CloseSocket(int& sock);
// The plain calls, results passed through.
int SWL_Close(int sock);
int SWL_Shutdown(int sock, int how);
int SWL_Bind(int sock, const sockaddr* address, socklen_t length);
int SWL_Listen(int sock, int backlog);
// One accepted connection, made non-blocking and close-on-exec, with the peer's address and port
// (either pointer may be null). 0 when no connection is waiting (descriptor 0 is never handed
// out: it moves to a higher number), -1 on other failures.
int SWL_Accept(int listenSock, uint32_t* peerAddress, uint16_t* peerPort);
// One send (MSG_NOSIGNAL) or one receive: bytes, 0 peer closed (receive), -1 error.
int SWL_Send(int sock, const void* data, int length);
int SWL_Recv(int sock, void* buffer, int length);
// True when the last call failed only because it would block (EAGAIN or EWOULDBLOCK).
bool SWL_WouldBlock();

// Waits up to `ms` for one of `events` (POLLIN, POLLOUT) on the socket, going on after
// interruptions: poll's result (1 ready, 0 time-out, -1 error).
int SWL_Poll(int sock, short events, uint32_t ms);

// Starts (or goes on with) a connect on a non-blocking socket and waits up to `ms` (0: no wait)
// for it to finish. 0 connected (also when it already was); -1 not connected. After -1, errno is
// EINPROGRESS when the connect is still pending (a later call may go on with it), otherwise the
// reason it failed; after such a failure the socket's state is unspecified: close it.
int SWL_ConnectTimeout(int sock, const sockaddr* address, socklen_t length, uint32_t ms);

// IPv4 datagram socket, SO_REUSEADDR, non-blocking; -1 on failure.
int SWL_CreateUdpSocket();
// The same, bound to `port` on every local address; -1 on failure.
int SWL_CreateUdpServer(uint16_t port);
// One datagram to address:port. 0 sent, 1 would block, -1 error.
int SWL_SendTo(int sock, const void* data, int length, uint32_t address, uint16_t port);
// With `ms` other than 0 first waits up to that long for a datagram: -1 when none came, -3 when
// the wait failed. Then one receive: the byte count with the sender; -1 would block; -2 the
// connection was reset (sender still given); -3 other errors. Either out pointer may be null.
int SWL_RecvFrom(int sock, void* buffer, int size, uint32_t* address, uint16_t* port, uint32_t ms);

// Dotted-decimal IPv4 text: four decimal parts below 256 (leading zeros allowed and read as
// decimal), separated by '.', ended by the end of the text or a white-space character. 0 with
// the network-order address in `out`; -1 (out untouched) for null or bad text.
int SWL_ParseIPv4(const char* text, uint32_t* out);
// The same as a value; 0xFFFFFFFF for bad text, which "255.255.255.255" also gives.
uint32_t SWL_IPv4FromText(const char* text);
// Dotted-decimal text of a network-order address into `out` (at least 16 bytes); returns `out`.
char* SWL_IPv4ToText(uint32_t address, char* out);
// "address:port", where the address "*" means any (0) and the port has one to five digits and
// is at most 65535. 0 on success; -1 on any fault, and then both outputs are left as they were.
int SWL_ParseAddrPort(const char* text, uint32_t* address, uint16_t* port);

// Local or peer address of a socket: getsockname's or getpeername's result (0 success). The
// text form writes into `text` (at least 16 bytes). Out pointers may be null.
int SWL_GetSockName(int sock, uint32_t* address, uint16_t* port);
int SWL_GetSockName(int sock, char* text, uint16_t* port);
int SWL_GetPeerName(int sock, uint32_t* address, uint16_t* port);
int SWL_GetPeerName(int sock, char* text, uint16_t* port);
