<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<!-- The monitor's counted texts: each message has the three Polish plural forms (1; 2-4 except
     12-14; the rest). Compiled with lrelease (Debian qt6-l10n-tools) into the program. -->
<TS version="2.1" language="pl_PL">
<context>
    <name>ErrorReport</name>
    <message numerus="yes">
        <source>Od otwarcia tego okna wystąpiło %n kolejnych błędów. Ostatni:
%1</source>
        <translation>
            <numerusform>Od otwarcia tego okna wystąpił %n kolejny błąd. Ostatni:
%1</numerusform>
            <numerusform>Od otwarcia tego okna wystąpiły %n kolejne błędy. Ostatni:
%1</numerusform>
            <numerusform>Od otwarcia tego okna wystąpiło %n kolejnych błędów. Ostatni:
%1</numerusform>
        </translation>
    </message>
</context>
</TS>
