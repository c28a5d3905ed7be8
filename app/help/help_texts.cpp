// SPDX-License-Identifier: GPL-3.0-or-later
#include "help_texts.h"

#include <array>
#include <span>

namespace kpw {

namespace {

// One string per line. Blanks at the end of a line are part of the text: keep them.
// clang-format off

const char* const ControllerAddressLines[] = {
    "\"Adres IP\"",
    "W tym polu należy wpisać adres sieciowy układu KPW58",
    "",
    "\"Port\"",
    "W tym polu należy podać port układu KPW58",
    "",
    "\"Nr seryjny\"",
    "W tym polu należy wpisać nr seryjny układu KPW58 z ",
    "którym chcemy się połączyć",
    "",
    "\"Sprawdź\"",
    "Przycisk powoduje jednorazowe odczytanie danych z ",
    "układu KPW58",
};

// The closing empty string counts as a line: after helpText joins the list, the text ends with a
// line break. The other topics end with their last words.
const char* const ConnectionStatusLines[] = {
    "Po naciśnięciu przycisku \"Połącz\" program próbuje ",
    "nawiązać połączenie z układem. ",
    "Nawiązanie połączenia powoduje zmianę koloru kontrolki ",
    "z czerwonego na zielony.",
    "",
    "Jeżeli podczas działania programu kontrolka zmieni kolor ",
    "oznacza to, że utracono połączenie.",
    "",
    "Wciśnięcie przycisku \"Rozłącz\" powoduje zerwanie ",
    "połączenia z układem oraz zmianę koloru kontrolki na ",
    "czerwony.",
    "",
    "Opcja \"Sprawdzaj co\" powoduje automatyczne ",
    "pobieranie danych z układu KPW58 co ustawioną ilość ",
    "minut. Przy tej opcji w przypadku utraty połączenia ",
    "program będzie się starać nawiązać je ponownie.",
    "",
};

// The two mode lists differ by Tryb 9 alone: by this text, that mode sends dashes for the upper
// setting but not for the lower one. Keep the lists separate when editing, and keep the escaped
// quotes, which are shown around the dashes.
const char* const TemperatureSettingsLines[] = {
    "Dolna (TL):",
    "Nastawa temperatury przełączania (dolna) <0-220>",
    "(gdy jest wybrany Tryb 1, 2, 3, 4, 8 zostaje wysłana ",
    "wiadomość w postaci \"---\")",
    "",
    "Górna (TH):",
    "Nastawa temperatury przełączania (górna) <0-220>",
    "(gdy jest wybrany Tryb 1, 2, 3, 4, 8, 9 zostaje wysłana ",
    "wiadomość w postaci \"---\")",
};

// Names the same modes as the lower setting above, 1, 2, 3, 4 and 8, but not the same range: a
// reading may go down to -20, while the settings start at 0.
const char* const TemperatureReadingLines[] = {
    "Temperatura zmierzona <-20-220>",
    "(gdy jest wybrany Tryb 1, 2, 3, 4, 8 zostaje wysłana ",
    "wiadomość w postaci \"---\")",
};

// The mode numbers explained here are used by the other topics as well: the temperature texts list
// the modes that send dashes, the relay states give special forms for Tryb 9, and the sensor kinds
// sort the modes by sensor. A change to a mode's number or meaning has to be carried into those
// lists. Keep the comma after every string: C++ merges neighbouring literals, so a forgotten one
// joins two lines without any compile error.
const char* const RelayModesLines[] = {
    "Tryb 1: ",
    "Do wejścia podpięty jest czujnik PTC. Stan ",
    "przekaźnika jest zależny od wejścia Kn(n=1,2,3,4,5) ",
    "(odpowiednio dla przekaźnika ",
    "A wejście A itd.). Przekaźnik wyłącza się po ",
    "przekroczeniu temperatury. ",
    "",
    "Tryb 2: ",
    "Załączenie przekaźnika następuje po czasie ",
    "Tn(n=1,2,3,4,5) od podania zasilania. ",
    "",
    "Tryb 3: ",
    "Do wejścia podpięty jest czujnik PTC. Załączanie ",
    "przekaźnika następuje po przekroczeniu temperatury ",
    "w odpowiadającym mu torze pomiarowym ",
    "Kn(n=1,2,3,4,5) , (odpowiednio dla przekaźnika A ",
    "czujnika A itd.) wyłączenie po czasie Tn(n=1,2,3,4,5) ",
    "od opadnięcia temperatury na odpowiadającym mu ",
    "czujniku.",
    " ",
    "Tryb 4 :",
    "Dla czujników PTC w torach A, B i C. Załączenie ",
    "przekaźnika następuje po przekroczeniu temperatury ",
    "czujników A, B lub C, a wyłączenie gdy wszystkie ",
    "temperatury czujników A, B, C opadną. ",
    "",
    "Tryb 5: ",
    "Układ współpracuje z czujnikiem Pt-100. Wyłączenie ",
    "przekaźnika następuje po przekroczeniu ",
    "THn(n=1,2,3,4,5), załączenie po opadnięciu poniżej ",
    "TLn(n=1,2,3,4,5) (każdy z przekaźników kontroluje ",
    "temperaturę odpowiadającego mu czujnika) ",
    "",
    "Tryb 6: ",
    "W torach A, B i C muszą być czujniki Pt-100, ",
    "załączenie przekaźnika następuje po przekroczeniu ",
    "temperatury THn(n=1,2,3) w torze A, B lub C, ",
    "wyłączenie gdy wszystkie temperatury (A, B, C) ",
    "opadną poniżej TLn(n=1,2,3). ",
    "",
    "Tryb 7: ",
    "W torach A, B i C muszą być czujniki Pt-100. ",
    "Wyłączenie przekaźnika następuje po przekroczeniu ",
    "temperatury w torze A, B lub C, ponowne załączenie ",
    "gdy wszystkie temperatury opadną poniżej ",
    "TLn(n=1,2,3) oraz minie czas Tn(n=4,5). ",
    "",
    "Tryb 8: ",
    "Przekaźnik kopiuje pracę przekaźnika B. ",
    "",
    "Tryb 9: ",
    "W torach D i E muszą być czujniki Pt100. Czujnik E ",
    "powinien być umieszczony na zewnątrz komory ",
    "transformatora, a czujnik D w komorze ",
    "transformatora. Układ na podstawie różnicy ",
    "temperatur wykrywa możliwość tworzenia się rosy na ",
    "transformatorze i sygnalizuje to załączeniem ",
    "przekaźnika. Różnica temperatury między czujnikami ",
    "może być zmieniana w zakresie 0°C-15°C. ",
    "",
    "Uwaga: ",
    "Tryb pracy 8 dotyczy kanałów A, C, D i E ",
    "Tryb pracy 9 dotyczy kanalu E ",
    "Pozostałe tryby można ustawić na każdym kanale",
};

// The codes fall into two groups. WŁ and WYŁ tell whether the relay is on or off and have the
// variants RWŁ and RWY for Tryb 9; ZWA and ZER report a short or a break in the sensor's circuit
// instead of a relay state.
const char* const RelayStatesLines[] = {
    "Skrócona forma informacji o aktualnym stanie ",
    "przekaźnika wyjściowego: ",
    "",
    "WŁ - włączony przekaźnik (RWŁ - dla trybu 9) ",
    "",
    "WYŁ - wyłączony przekaźnik (RWY - dla trybu 9) ",
    "",
    "oraz przy uszkodzeniu czujników bądź ich okablowania: ",
    "",
    "ZWA - zwarcie w obwodzie czujnika ",
    "",
    "ZER - przerwa w obwodzie czujnika",
};

// Between them the entries cover all nine modes: 1, 3 and 4 under PTC, 5, 6, 7 and 9 under Pt100,
// Tryb 2 as "Czas" and Tryb 8 as "Copy B". A new mode would need a place here too.
const char* const SensorKindLines[] = {
    "Informacja o rodzaju podłączonego czujnika:",
    "",
    "PT100 - czujnik temperatury typu PT100",
    "",
    "PTC - czujnik temperatury typu PTC",
    "",
    "Copy B - przekaźnik kopiuje pracę przekaźnika B (K2)",
    "",
    "Czas -  przekaźnik pracuje w Trybie 2",
    "",
    "Dla czujników PTC przewidziano tryby 1,3 i 4 natomiast ",
    "dla czujników Pt100 tryby 5,6,7 i 9.",
};

// clang-format on

// Indexed by HelpTopic.
const std::array<std::span<const char* const>, HelpTopicCount> TopicLines = {
    std::span<const char* const>(ControllerAddressLines),
    std::span<const char* const>(ConnectionStatusLines),
    std::span<const char* const>(TemperatureSettingsLines),
    std::span<const char* const>(TemperatureReadingLines),
    std::span<const char* const>(RelayModesLines),
    std::span<const char* const>(RelayStatesLines),
    std::span<const char* const>(SensorKindLines),
};

} // namespace

// Turns the chosen topic's literals into one QString per line, in their written order and with
// empty lines kept. The topic's numeric value is the index: value 3 selects
// TemperatureReadingLines and returns three strings.
QStringList helpTextLines(HelpTopic topic) {
    QStringList lines;
    // at() checks the index, so a value outside the table throws std::out_of_range instead of
    // reading past its end. Each span carries the length of its array, so lines can be added to a
    // topic without updating a count.
    for (const char* line : TopicLines.at(static_cast<std::size_t>(topic)))
        lines.append(QString::fromUtf8(line));
    return lines;
}

// join() puts a line break between lines and none after the last, so three lines get two breaks.
// Blanks at line ends survive, as nothing is trimmed on the way.
QString helpText(HelpTopic topic) {
    return helpTextLines(topic).join(QLatin1Char('\n'));
}

} // namespace kpw
