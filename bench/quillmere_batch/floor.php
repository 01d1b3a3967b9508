<?php
// The floor of bench_quillmere_batch: one php-cli process over the same Maildir files does
// the batch's work with PHP alone. For each file it reads the mail, parses it into the
// variables the add-in gives a script (the same names; the text and the HTML body among
// them), and runs the same script with them as its globals, keeping its output as the run
// records do. Only the loop is timed: the process start is not.
//
//   php -n floor.php MAILDIR-FOLDER COUNT SCRIPT
//
// Prints "COUNT MICROSECONDS-PER-MAIL LAST-OUTPUT".

[, $folder, $count, $script] = $argv;
$names = scandir("$folder/cur");
$names = array_values(array_filter($names, fn($n) => $n[0] !== '.'));
sort($names);
$names = array_slice($names, 0, (int)$count);

// Encoded words of a header (RFC 2047), as far as a mail reader needs them.
function decodeHeader(string $v): string {
    return preg_replace_callback('/=\?([^?]+)\?([BbQq])\?([^?]*)\?=/', function ($m) {
        return strtoupper($m[2]) === 'B' ? base64_decode($m[3])
                                         : quoted_printable_decode(str_replace('_', ' ', $m[3]));
    }, $v);
}

// The script as a function of its globals.
function runScript(string $script, array $vars): string {
    extract($vars);
    ob_start();
    include $script;
    return ob_get_clean();
}

$outputs = [];
$start = hrtime(true);
foreach ($names as $name) {
    $file = "$folder/cur/$name";
    $raw = file_get_contents($file);
    $end = strpos($raw, "\r\n\r\n");
    $head = preg_replace("/\r\n[ \t]+/", ' ', substr($raw, 0, $end));
    $body = substr($raw, $end + 4);
    $h = [];
    foreach (explode("\r\n", $head) as $line) {
        $colon = strpos($line, ':');
        if ($colon !== false)
            $h[strtolower(substr($line, 0, $colon))] = trim(substr($line, $colon + 1));
    }
    $type = strtolower($h['content-type'] ?? 'text/plain');
    if (($h['content-transfer-encoding'] ?? '') === 'quoted-printable')
        $body = quoted_printable_decode($body);
    elseif (($h['content-transfer-encoding'] ?? '') === 'base64')
        $body = base64_decode($body);
    $html = str_starts_with($type, 'text/html') ? $body
          : '<html><head><meta http-equiv="Content-Type" content="text/html; charset=utf-8"></head><body>'
            . str_replace("\n", "<br>\n", str_replace("\r\n", "\n", htmlspecialchars($body)))
            . '</body></html>';
    $flags = substr($name, strrpos($name, ':2,') + 3);
    $date = strtotime($h['date'] ?? '') ?: filemtime($file);
    $x = fn($n) => decodeHeader($h['x-' . strtolower($n)] ?? '');
    $vars = [
        'ou_var_MailSubject' => decodeHeader($h['subject'] ?? ''),
        'ou_var_MailBody' => $body,
        'ou_var_MailTo_' => decodeHeader($h['to'] ?? ''),
        'ou_var_UnRead' => strpos($flags, 'S') === false ? 'True' : 'False',
        'ou_var_MailHTMLBody' => $html,
        'ou_var_ReceivedByName' => $x('ReceivedByName'),
        'ou_var_ReceivedOnBehalfOfEntryID' => $x('ReceivedOnBehalfOfEntryID'),
        'ou_var_ReceivedOnBehalfOfName' => $x('ReceivedOnBehalfOfName'),
        'ou_var_ReceivedTime' => (string)$date,
        'ou_var_RecipientReassignmentProhibited' => 'False',
        'ou_var_ReadReceiptRequested' => isset($h['disposition-notification-to']) ? 'True' : 'False',
        'ou_var_ReceivedByEntryID' => $x('ReceivedByEntryID'),
        'ou_var_OutlookInternalVersion' => '0',
        'ou_var_BillingInformation' => $x('BillingInformation'),
        'ou_var_Categories' => decodeHeader($h['keywords'] ?? ''),
        'ou_var_Companies' => $x('Companies'),
        'ou_var_ConversationIndex' => $x('ConversationIndex'),
        'ou_var_ConversationTopic' => preg_replace('/^(re|fwd?):\s*/i', '', decodeHeader($h['subject'] ?? '')),
        'ou_var_CreationTime' => (string)$date,
        'ou_var_EntryID' => '00000001' . bin2hex(substr($name, 0, strrpos($name, ':2,'))),
        'ou_var_LastModificationTime' => (string)filemtime($file),
        'ou_var_MessageClass' => $h['x-mailhost-messageclass'] ?? 'IPM.Note',
        'ou_var_Mileage' => $x('Mileage'),
        'ou_var_OutlookVersion' => '12.0',
        'ou_var_Size' => (string)strlen($raw),
        'ou_var_CC' => decodeHeader($h['cc'] ?? ''),
        'ou_var_BCC' => decodeHeader($h['bcc'] ?? ''),
    ];
    $outputs[] = runScript($script, $vars);
}
$ns = hrtime(true) - $start;
printf("%d %.3f %s\n", count($outputs), $ns / 1000 / max(count($outputs), 1), end($outputs));
