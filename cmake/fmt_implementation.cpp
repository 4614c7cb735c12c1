// fmt's implementation, compiled once for the whole program into kovra_fmt. The system's fmt
// comes as headers and a shared library; the browser host would map that library at every
// start, once per browser connection, and the header-only form compiles the implementation
// into every file that formats. fmt 9's format.h declares what follows and leaves the
// definitions to format-inl.h, whose functions this one file then defines.
#include <fmt/format-inl.h>

#if FMT_VERSION < 90000 || FMT_VERSION >= 100000
#error "Written for fmt 9: check which templates its format.h leaves to format-inl.h."
#endif

FMT_BEGIN_NAMESPACE
namespace detail {

// Floating-point output.
template auto dragonbox::to_decimal(float x) noexcept -> dragonbox::decimal_fp<float>;
template auto dragonbox::to_decimal(double x) noexcept -> dragonbox::decimal_fp<double>;

// Locale-aware output ({:L}); format.h declares these extern.
template locale_ref::locale_ref(const std::locale& loc);
template auto locale_ref::get<std::locale>() const -> std::locale;
template auto thousands_sep_impl(locale_ref) -> thousands_sep_result<char>;
template auto thousands_sep_impl(locale_ref) -> thousands_sep_result<wchar_t>;
template auto decimal_point_impl(locale_ref) -> char;
template auto decimal_point_impl(locale_ref) -> wchar_t;

}  // namespace detail
FMT_END_NAMESPACE
