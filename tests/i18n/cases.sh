# shellcheck shell=bash
# shellcheck disable=SC2034 # read by i18n.sh
# The cases of the reports' language (i18n.sh): every report of `reports`
# under every setting of `settings`, one case each, named REPORT.SETTING, and
# the cases of `others`.
#
# A setting: the environment of the run, where the catalogue lies, and the
# language the reports must be in.
#   env        the locale variables, as NAME=VALUE words (nothing else of the
#              caller's locale variables reaches the program); the locales
#              fr_FR.UTF-8, en_US.UTF-8 and de_DE.UTF-8 are compiled for the
#              tests (LOCPATH), xx_YY.UTF-8 is not
#   catalogue  "beside": in the "locale" folder beside the program, as in the
#              build folder; "prefix": in share/locale of the prefix the
#              programs are installed under (PREFIX/lib/liaison/liaison,
#              PREFIX/sbin/liaison-reg); "none": nowhere; "broken": beside
#              the program but cut short (its first 100 bytes)
#   language   en or fr: the text of the report that must be written
declare -A setting_env setting_catalogue setting_language
setting() {
  setting_env[$1]=$2
  setting_catalogue[$1]=$3
  setting_language[$1]=$4
}
setting french 'LANG=fr_FR.UTF-8' beside fr
setting french_installed 'LANG=fr_FR.UTF-8' prefix fr
setting english 'LANG=en_US.UTF-8' beside en
setting c_locale 'LC_ALL=C' beside en
setting c_over_french 'LANG=fr_FR.UTF-8 LC_ALL=C' beside en
setting ungenerated_locale 'LANG=xx_YY.UTF-8' beside en
setting french_without_its_locale 'LANG=fr_CA.UTF-8' beside en
setting language_without_catalogue 'LANG=de_DE.UTF-8' beside en
setting catalogue_removed 'LANG=fr_FR.UTF-8' none en
setting catalogue_broken 'LANG=fr_FR.UTF-8' broken en
setting french_messages_only 'LANG=en_US.UTF-8 LC_MESSAGES=fr_FR.UTF-8' beside fr
setting language_list 'LANG=C.UTF-8 LANGUAGE=fr' beside fr

# A report: what makes the program write it, and its text in each language,
# whole ({DIR}: the program's folder, {INI}: its link file).
#   program  liaison or liaison-reg (then `args`, its words)
#   mode     the start mode (liaison); the run ends on the error's message
#            box, answered with Return
#   ini      the link file (printf %b)
declare -A report_program report_mode report_ini report_args report_en report_fr
report_program[missing_companion]=liaison
report_mode[missing_companion]=1280x1024
report_ini[missing_companion]='[APPLICATIONS]\nAPPLICATION_NAME=missing\n'
report_en[missing_companion]='liaison: Cannot start the application "{DIR}/missing": No such file or directory. Check APPLICATION_NAME in {INI}.'
report_fr[missing_companion]="liaison: Impossible de démarrer l'application « {DIR}/missing » : Aucun fichier ou dossier de ce type. Vérifiez APPLICATION_NAME dans {INI}."

report_program[bad_record]=liaison
report_mode[bad_record]=800x600
report_ini[bad_record]='[APPLICATIONS]\nAPPLICATION_NAME=companion\nRES_ORIGINE=800x600xabc\n'
report_en[bad_record]='liaison: RES_ORIGINE="800x600xabc" in {INI} is not a display mode such as 800x600x16: the colour depth "abc" is not a number. Correct or empty the value, then start the program again.'
report_fr[bad_record]="liaison: RES_ORIGINE=\"800x600xabc\" dans {INI} n'est pas un mode d'écran tel que 800x600x16 : la profondeur de couleur « abc » n'est pas un nombre. Corrigez ou videz la valeur, puis relancez le programme."

report_program[reg_syntax]=liaison-reg
report_args[reg_syntax]='frobnicate HKLM\SOFTWARE'
report_en[reg_syntax]='ERROR: Invalid syntax.
Type "liaison-reg /?" for usage.'
report_fr[reg_syntax]="ERREUR : syntaxe incorrecte.
Tapez « liaison-reg /? » pour afficher l'aide."

reports=(missing_companion bad_record reg_syntax)
settings=(french french_installed english c_locale c_over_french ungenerated_locale
  french_without_its_locale language_without_catalogue catalogue_removed catalogue_broken
  french_messages_only language_list)
