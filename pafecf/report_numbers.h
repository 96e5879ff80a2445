// Number and text formats of the fiscal-register reports (comma as decimal mark).
#pragma once

#include <string>
#include <string_view>

namespace kor {

// Every "." replaced by ",".
std::string TrocaPtoPVirg(std::string_view text);
// The first "," removed, else the first "."; a text with neither gets "00" appended.
std::string RetiraVirgula(std::string_view text);
// Every ".", "/" and "-" removed.
std::string FormataCNPJ(std::string_view text);

// "#0.00" with a comma: 1234.5 → "1234,50", 0 → "0,00", -2 → "-2,00".
std::string decimal_relatorio(double v);
// "#0.000" with a comma: 1.5 → "1,500".
std::string decimal3_relatorio(double v);
// "#.00" with a comma: no integer digit when it is 0 (0.5 → ",50", 0 → ",00", -0.5 → "-,50").
std::string decimal_sem_zero(double v);
// The value in hundredths as digits, zero-filled on the left to `largura`: 1234.5 at 14 →
// "00000000123450". A negative value keeps its "-" before the zeros are added.
std::string centesimos(double v, int largura);

}  // namespace kor
