<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="pl" sourcelanguage="en">
<context>
    <name>CommandLine</name>
    <message>
        <source>Receive-only serial port console: shows every byte that arrives on one serial port.
The toolkit&apos;s own options (-platform, -style, ...) are taken as well.</source>
        <translation>Konsola portu szeregowego tylko do odbioru: pokazuje każdy bajt, który nadchodzi na jeden port szeregowy.
Przyjmuje też opcje samej biblioteki Qt (-platform, -style, ...).</translation>
    </message>
    <message>
        <source>Shows this help and ends.</source>
        <translation>Pokazuje tę pomoc i kończy pracę.</translation>
    </message>
    <message>
        <source>Shows the version and ends.</source>
        <translation>Pokazuje wersję i kończy pracę.</translation>
    </message>
    <message>
        <source>The port to read in this run instead of the remembered one: COM1 to COM4, mapped to devices in the ports file. It is not stored.</source>
        <translation>Port czytany w tym uruchomieniu zamiast zapamiętanego: od COM1 do COM4, przypisanych urządzeniom w pliku ports. Nie zostaje zapamiętany.</translation>
    </message>
    <message>
        <source>Unexpected argument &apos;%1&apos;: give one port at most.</source>
        <translation>Nieoczekiwany argument „%1”: można podać najwyżej jeden port.</translation>
    </message>
</context>
<context>
    <name>Console</name>
    <message>
        <source>Find…</source>
        <translation>Znajdź…</translation>
    </message>
</context>
<context>
    <name>JobProgress</name>
    <message>
        <source>Cancel</source>
        <translation>Anuluj</translation>
    </message>
</context>
<context>
    <name>PortProblem</name>
    <message>
        <source>no serial hardware stands behind this device</source>
        <translation>za tym urządzeniem nie stoi żaden sprzętowy port szeregowy</translation>
    </message>
    <message>
        <source>the kernel&apos;s console is on this port</source>
        <translation>na tym porcie jest konsola jądra</translation>
    </message>
    <message>
        <source>not a serial port</source>
        <translation>to nie jest port szeregowy</translation>
    </message>
    <message>
        <source>the path led to another device when it was opened than when it was locked</source>
        <translation>przy otwieraniu ścieżka prowadziła do innego urządzenia niż przy zakładaniu blokady</translation>
    </message>
    <message>
        <source>no access to %1 (group %2): you are in the group, but this session began before you were added; log in again</source>
        <translation>brak dostępu do %1 (grupa %2): należysz do tej grupy, ale ta sesja zaczęła się przed dodaniem do niej; zaloguj się ponownie</translation>
    </message>
    <message>
        <source>no access to %1 (group %2): add yourself to the group with `sudo usermod -aG %2 $USER` and log in again</source>
        <translation>brak dostępu do %1 (grupa %2): dodaj się do tej grupy poleceniem `sudo usermod -aG %2 $USER` i zaloguj się ponownie</translation>
    </message>
    <message>
        <source>no access to %1 (owner %2, group %3, mode %4)</source>
        <translation>brak dostępu do %1 (właściciel %2, grupa %3, uprawnienia %4)</translation>
    </message>
</context>
<context>
    <name>PortUsers</name>
    <message>
        <source>in use by another program</source>
        <translation>używany przez inny program</translation>
    </message>
    <message>
        <source>in use by pid %1</source>
        <translation>używany przez proces %1</translation>
    </message>
    <message>
        <source>in use by %1, pid %2</source>
        <translation>używany przez %1, proces %2</translation>
    </message>
    <message>
        <source>the look for other programs that have the port open took too long and was cut short: only lock files were heeded</source>
        <translation>szukanie innych programów, które mają ten port otwarty, trwało za długo i zostało przerwane: uwzględniono tylko pliki blokad</translation>
    </message>
</context>
<context>
    <name>PrintJob</name>
    <message>
        <source>Printing</source>
        <translation>Drukowanie</translation>
    </message>
    <message>
        <source>Printing the console</source>
        <translation>Drukowanie konsoli</translation>
    </message>
    <message>
        <source>Printing the console: page %1 of %2</source>
        <translation>Drukowanie konsoli: strona %1 z %2</translation>
    </message>
    <message numerus="yes">
        <source>The printout has %1 pages. Print it?</source>
        <extracomment>%1 is the number of pages, written out; the plural form is that of the number.</extracomment>
        <translation>
            <numerusform>Wydruk ma %1 stronę. Drukować?</numerusform>
            <numerusform>Wydruk ma %1 strony. Drukować?</numerusform>
            <numerusform>Wydruk ma %1 stron. Drukować?</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>SaveJob</name>
    <message>
        <source>Saving</source>
        <translation>Zapisywanie</translation>
    </message>
    <message>
        <source>Saving the console to %1: %2 of %3 MB written</source>
        <translation>Zapisywanie konsoli do %1: zapisano %2 z %3 MB</translation>
    </message>
</context>
<context>
    <name>TCommSet</name>
    <message>
        <source>no device</source>
        <translation>brak urządzenia</translation>
    </message>
    <message>
        <source>connected</source>
        <translation>podłączone</translation>
    </message>
    <message>
        <source>not connected</source>
        <translation>niepodłączone</translation>
    </message>
    <message>
        <source>the kernel&apos;s console is on this port</source>
        <translation>na tym porcie jest konsola jądra</translation>
    </message>
    <message>
        <source>the kernel&apos;s console is on this port: konsola opens it only where the ports file names it</source>
        <translation>na tym porcie jest konsola jądra: konsola otwiera go tylko wtedy, gdy wymienia go plik ports</translation>
    </message>
    <message>
        <source>no access</source>
        <translation>brak dostępu</translation>
    </message>
</context>
<context>
    <name>TFindDialog</name>
    <message>
        <source>Find</source>
        <translation>Znajdź</translation>
    </message>
    <message>
        <source>Fi&amp;nd what:</source>
        <translation>&amp;Znajdź:</translation>
    </message>
    <message>
        <source>Text to find</source>
        <translation>Szukany tekst</translation>
    </message>
    <message>
        <source>Match &amp;whole word only</source>
        <translation>Tylko całe &amp;wyrazy</translation>
    </message>
    <message>
        <source>Match &amp;case</source>
        <translation>&amp;Uwzględniaj wielkość liter</translation>
    </message>
    <message>
        <source>Direction</source>
        <translation>Kierunek</translation>
    </message>
    <message>
        <source>&amp;Up</source>
        <translation>W &amp;górę</translation>
    </message>
    <message>
        <source>&amp;Down</source>
        <translation>W &amp;dół</translation>
    </message>
    <message>
        <source>&amp;Find Next</source>
        <translation>Znajdź &amp;następny</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Anuluj</translation>
    </message>
    <message>
        <source>How the search went</source>
        <translation>Przebieg wyszukiwania</translation>
    </message>
    <message>
        <source>Matches in the console</source>
        <translation>Dopasowania w konsoli</translation>
    </message>
    <message>
        <source>Searching…</source>
        <translation>Wyszukiwanie…</translation>
    </message>
    <message>
        <source>Reached the end, continued from the start</source>
        <translation>Osiągnięto koniec, kontynuowano od początku</translation>
    </message>
    <message>
        <source>Reached the start, continued from the end</source>
        <translation>Osiągnięto początek, kontynuowano od końca</translation>
    </message>
    <message>
        <source>Counting matches…</source>
        <translation>Liczenie dopasowań…</translation>
    </message>
    <message>
        <source>match %1 of %2</source>
        <translation>dopasowanie %1 z %2</translation>
    </message>
    <message>
        <source>Matches: %1</source>
        <translation>Dopasowania: %1</translation>
    </message>
    <message>
        <source>Cannot find “%1”</source>
        <translation>Nie można odnaleźć „%1”</translation>
    </message>
</context>
<context>
    <name>platform::ConfigDir</name>
    <message>
        <source>%1 belongs to another user (uid %2)</source>
        <translation>%1 należy do innego użytkownika (uid %2)</translation>
    </message>
    <message>
        <source>%1 cannot be made in %2, which belongs to another user (uid %3)</source>
        <translation>Nie można utworzyć %1 w %2, który należy do innego użytkownika (uid %3)</translation>
    </message>
</context>
<context>
    <name>platform::SmallFile</name>
    <message>
        <source>it does not exist</source>
        <translation>nie istnieje</translation>
    </message>
    <message>
        <source>it is not a regular file</source>
        <translation>nie jest zwykłym plikiem</translation>
    </message>
    <message>
        <source>it is too large</source>
        <translation>jest za duży</translation>
    </message>
    <message>
        <source>it changed while it was read</source>
        <translation>zmienił się w trakcie odczytu</translation>
    </message>
    <message>
        <source>it belongs to another user (uid %1)</source>
        <translation>należy do innego użytkownika (uid %1)</translation>
    </message>
    <message>
        <source>it is a link of another user (uid %1)</source>
        <translation>jest dowiązaniem innego użytkownika (uid %1)</translation>
    </message>
    <message>
        <source>its folder belongs to another user (uid %1)</source>
        <translation>jego folder należy do innego użytkownika (uid %1)</translation>
    </message>
</context>
<context>
    <name>platform::SysRoots</name>
    <message>
        <source>the real and effective users differ</source>
        <translation>rzeczywisty i efektywny użytkownik się różnią</translation>
    </message>
    <message>
        <source>it is not an absolute path</source>
        <translation>nie jest to ścieżka bezwzględna</translation>
    </message>
    <message>
        <source>%1 is not a folder</source>
        <translation>%1 nie jest folderem</translation>
    </message>
    <message>
        <source>%1 belongs to another user (uid %2)</source>
        <translation>%1 należy do innego użytkownika (uid %2)</translation>
    </message>
    <message>
        <source>anyone may change %1</source>
        <translation>każdy może zmieniać %1</translation>
    </message>
    <message>
        <source>konsola: KONSOLA_SYSTEM_ROOT=%1 is not used: %2</source>
        <translation>konsola: KONSOLA_SYSTEM_ROOT=%1 nie jest używany: %2</translation>
    </message>
</context>
<context>
    <name>platform::TPrinter</name>
    <message>
        <source>Cannot make a file for the printout: %1</source>
        <translation>Nie można utworzyć pliku wydruku: %1</translation>
    </message>
    <message>
        <source>The print spooler did not answer within %1 s</source>
        <translation>Serwer wydruku nie odpowiedział w ciągu %1 s</translation>
    </message>
    <message>
        <source>Cannot write the printout: %1</source>
        <translation>Nie można zapisać wydruku: %1</translation>
    </message>
    <message>
        <source>Cannot send the printout to %1: %2</source>
        <translation>Nie można wysłać wydruku do %1: %2</translation>
    </message>
    <message>
        <source>The print spooler did not answer: %1</source>
        <translation>Serwer wydruku nie odpowiedział: %1</translation>
    </message>
</context>
<context>
    <name>platform::TRegistry</name>
    <message>
        <source>%1 is not used: %2</source>
        <translation>%1 nie jest używany: %2</translation>
    </message>
</context>
<context>
    <name>serial::PortConnection</name>
    <message>
        <source>The pseudo-terminal has gone. Its number goes to the next terminal that is opened, so konsola does not wait for it: choose the port again when its program is back.</source>
        <translation>Pseudoterminal zniknął. Jego numer dostanie następny otwarty terminal, więc konsola na niego nie czeka: wybierz port ponownie, gdy jego program znów działa.</translation>
    </message>
    <message>
        <source>&quot;%1&quot; names no serial port; the ports are COM1 to COM4</source>
        <translation>„%1” nie jest nazwą portu szeregowego; porty to COM1–COM4</translation>
    </message>
    <message>
        <source>The device has gone; konsola waits for it and opens it again when it is back.</source>
        <translation>Urządzenie zniknęło; konsola czeka na nie i otworzy je ponownie, gdy wróci.</translation>
    </message>
    <message>
        <source>konsola waits for the device and opens it when it appears.</source>
        <translation>konsola czeka na urządzenie i otworzy je, gdy się pojawi.</translation>
    </message>
    <message>
        <source>The device is new; konsola tries again while its permissions are being set.</source>
        <translation>Urządzenie jest nowe; konsola próbuje ponownie, dopóki ustawiane są jego uprawnienia.</translation>
    </message>
    <message>
        <source>Warning: the kernel&apos;s console is on this port. The kernel writes its messages there, and a login prompt may read it too.</source>
        <translation>Uwaga: na tym porcie jest konsola jądra. Jądro wypisuje tam swoje komunikaty, a może go też czytać monit logowania.</translation>
    </message>
    <message>
        <source>opens when the other program lets go</source>
        <translation>otworzy się, gdy drugi program go zwolni</translation>
    </message>
    <message>
        <source>opens when %1 lets go</source>
        <translation>otworzy się, gdy %1 go zwolni</translation>
    </message>
</context>
<context>
    <name>serial::PortMap</name>
    <message>
        <source>%1 was ignored: %2</source>
        <translation>Pominięto %1: %2</translation>
    </message>
</context>
</TS>
