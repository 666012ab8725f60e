// Placeholder so the library is never empty.
namespace sorn { [[maybe_unused]] static int ws_client_placeholder; }
