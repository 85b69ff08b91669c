// Placeholder translation unit until the first service lands.
namespace qado::platform::x11 {}
