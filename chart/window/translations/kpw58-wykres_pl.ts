<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="pl_PL">
<context>
    <name>ExportTarget</name>
    <message>
        <source>Plik %1 jest dziennikiem monitora KPW58: wykres go nie nadpisze. Wybierz inną nazwę.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ReadError</name>
    <message>
        <source>nie ma takiego pliku</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>brak uprawnień do odczytu</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>to jest katalog, nie plik</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>błąd wejścia-wyjścia</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>błąd odczytu (%1)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>to nie jest zwykły plik</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kpw::chart::AlarmLog</name>
    <message>
        <source>to nie jest dziennik alarmów KPW58</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kpw::chart::ChartWindow</name>
    <message>
        <source>Czas</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Wykres temperatur KPW58</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Otwórz…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ostatnia godzina</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ostatnia doba</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ostatni tydzień</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Całość</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Śledź najnowsze</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Widok przesuwa się razem z nowymi pomiarami (klawisz End)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Zapisz obraz…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Zapisz dane CSV…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Temperatura [°C]</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>alarmy</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>połączenie</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Nie otwarto dziennika temperatur</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Nie można odczytać pliku %1: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message numerus="yes">
        <source>%n pomiarów</source>
        <translation>
            <numerusform>%n pomiar</numerusform>
            <numerusform>%n pomiary</numerusform>
            <numerusform>%n pomiarów</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n wpisów w dzienniku alarmów</source>
        <translation>
            <numerusform>%n wpis w dzienniku alarmów</numerusform>
            <numerusform>%n wpisy w dzienniku alarmów</numerusform>
            <numerusform>%n wpisów w dzienniku alarmów</numerusform>
        </translation>
    </message>
    <message>
        <source>daty jako %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>dziennik alarmów: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message numerus="yes">
        <source>Pominięto %n wierszy</source>
        <translation>
            <numerusform>Pominięto %n wiersz</numerusform>
            <numerusform>Pominięto %n wiersze</numerusform>
            <numerusform>Pominięto %n wierszy</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>w dzienniku alarmów %n wierszy</source>
        <translation>
            <numerusform>w dzienniku alarmów %n wiersz</numerusform>
            <numerusform>w dzienniku alarmów %n wiersze</numerusform>
            <numerusform>w dzienniku alarmów %n wierszy</numerusform>
        </translation>
    </message>
    <message>
        <source>K%1: min %2, maks %3, średnio %4 °C</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>W widoku nie ma pomiarów</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>W widoku: </source>
        <translation type="unfinished"></translation>
    </message>
    <message numerus="yes">
        <source>… i %n więcej</source>
        <translation>
            <numerusform>… i %n więcej</numerusform>
            <numerusform>… i %n więcej</numerusform>
            <numerusform>… i %n więcej</numerusform>
        </translation>
    </message>
    <message>
        <source>brak pomiaru</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Nie można zapisać obrazu %1: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Nie można zapisać pliku %1: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Zastąpić plik?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Plik %1 już istnieje.
Czy zastąpić go nowym?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Zastąp</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Anuluj</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Błąd</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Otwórz dziennik temperatur</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Dziennik temperatur (*.csv);;Wszystkie pliki (*)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Zapisz obraz wykresu</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Obraz PNG (*.png)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Zapisz widoczne dane</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Plik CSV (*.csv)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Wykres temperatur KPW58 – %1</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kpw::chart::TemperatureLog</name>
    <message>
        <source>to nie jest dziennik temperatur KPW58 (pierwsze wiersze nie są pomiarami)</source>
        <translation type="unfinished"></translation>
    </message>
</context>
</TS>
