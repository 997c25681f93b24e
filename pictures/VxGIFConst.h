/*
 * Keeps the GIF messages as inline constexpr pointers to literals, so several source files can
 * include them without clashing definitions and nobody has to free the text.
 */
#pragma once
// Messages of the VxGIF picture class, from the program's string table.
namespace vxgifmsg {
inline constexpr const char* sGIFUnknownVersion = "Неизвестная версия изображения GIF";        // 61092
inline constexpr const char* sGIFEncodeError = "Ошибка кодировки данных в формат GIF";          // 61093
inline constexpr const char* sGIFInvalidData = "Неверные данные в формате GIF";                 // 61094
inline constexpr const char* sGIFCodeSize = "Размер кода GIF не принадлежит диапазону от 2 до 9";  // 61095
inline constexpr const char* sGIFWrongColors = "Неверное число цветов; должно быть степенью числа 2";  // 61096
// The only text here with a placeholder: format it with one integer argument, which prints as at
// least two lowercase hex digits, so 10 shows as 0a.
inline constexpr const char* sGIFUndefinedExtension = "Неопределенное расширение GIF: %.2x";    // 61097
inline constexpr const char* sGIFNoData = "Нет данных для записи в формате GIF";                // 61098
inline constexpr const char* sGIFCannotResize = "Невозможно изменить размер изображения GIF";   // 61099
inline constexpr const char* sGIFDescription = "CompuServe GIF Image";                          // 61100
inline constexpr const char* sStreamReadError = "Stream read error";
}  // namespace vxgifmsg
