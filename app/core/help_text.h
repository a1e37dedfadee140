// The usage text of the help page, shown when there is no readme.txt: in
// simplified Chinese and in English, line for line the same content.
#pragma once

#include <array>
#include <string_view>

// Each element is one line of the page. Adjacent literals that continue a long line are joined by
// the compiler into a single entry, so they count once. The size 24 is fixed in the type: more
// initializers fail to compile, while fewer leave the trailing entries as empty views.
// HelpLinesEnglish has the same type and size, so one index picks the matching line in either
// array. Adding a line means raising both counts and adding the line to both arrays at the same
// position.
inline constexpr std::array<std::string_view, 24> HelpLines{
    "Tallix说明",
    "一、用法：",
    "1、Tallix具有关闭时是否保存计算结果的功能、计算结果的小数位选择功能，"
    "小数位0表示计算精度；",
    "2、Tallix打开时，可以自动加载上次的计算结果以及上次关闭时窗口位置；",
    "3、双击计算器的文本框可打开数字键盘，方便笔记本用户使用；",
    "4、输入数学表达式后，按回车键，自动计算结果；",
    "5、一个表达式必须在一行内全部输入；",
    "6、表达式不输入内容时直接回车，不再出现错误提示； ",
    "7、需要当记事本用时，在本行最前面加入 ; 号，可不出现错误提示！",
    "8、表达式可以是加+、减-、乘*、除/、平方^、括号()，以及数学函数组合。",
    "二、支持的数学函数：",
    "1、cos(), sin(), tg(), ctg(), abs(), sgn() or sign(), sqrt(), ln(),sh() "
    "or sinh(), ch() or cosh(), th() or tanh(),cth() or coth()；",
    "2、示例：1+sin(30)(其中30为弧度)按回车键后显示1+sin(30)=0.012。",
    "三、其它说明",
    "1、问题与建议请在 Tallix 项目的问题页提出。",
    "2、为了尊重软件作者的劳动成果，如果你增加或补充功能，请说明。",
    "四、定义、ans 与预览：",
    "1、定义数值：r := 2.5；定义函数：area(x) := PI*x^2。定义对其下方各行有效，"
    "后面的定义覆盖前面的；定义行回车时只检查并在状态栏显示，不改写本行；",
    "2、ans 表示上方最近一行计算结果的值，如 ans*2；",
    "3、输入时状态栏预览本行的结果或错误，不写入页面和剪贴板；回车出错时，"
    "状态栏显示出错的行号和信息；",
    "4、注释、数字、运算符、函数、定义的名称、结果和错误信息以不同颜色显示；"
    "未知名称（按 0 计算）加波浪线，鼠标停留可看提示；",
    "5、输入两个字母后列出函数和本页定义的名称，按 Tab 选用，Esc 关闭列表；",
    "6、笔记本用户模式下，先输入 : 再按 = 键得到 :=；",
    "7、命令行 tallix -f 文件 和 -e 表达式 同样逐行应用定义和 ans。",
};

// The window shows no number pad: the third usage line says how a laptop
// keyboard types the signs instead.
inline constexpr std::array<std::string_view, 24> HelpLinesEnglish{
    "Tallix help",
    "I. Usage:",
    "1. Tallix can save the results when it closes, and you can choose the "
    "number of decimals of results; 0 decimals means full precision;",
    "2. When Tallix opens, it loads the last results again and puts the "
    "window back where it was when it last closed;",
    "3. For laptop users without a number pad: with laptop mode on (on the "
    "settings page), the keys =, ] and [ type the plus, times and division "
    "signs;",
    "4. Type a mathematical expression and press Enter: the result is "
    "calculated at once;",
    "5. An expression must be typed whole on one line;",
    "6. Enter on an empty line only starts a new line, without an error "
    "message;",
    "7. To use a line as a note, begin it with ; and no error message "
    "appears!",
    "8. Expressions combine add +, subtract -, multiply *, divide /, power ^, "
    "brackets ( ) and mathematical functions.",
    "II. Mathematical functions:",
    "1. cos(), sin(), tg(), ctg(), abs(), sgn() or sign(), sqrt(), ln(), sh() "
    "or sinh(), ch() or cosh(), th() or tanh(), cth() or coth();",
    "2. Example: 1+sin(30) (30 in radians) shows 1+sin(30)=0.012 after Enter, "
    "with 3 decimals set.",
    "III. Other notes",
    "1. Please report problems and suggestions on the Tallix project's issue "
    "page.",
    "2. Out of respect for the authors' work, please say so if you add or "
    "extend a feature.",
    "IV. Definitions, ans and the preview:",
    "1. Name a value: r := 2.5; define a function: area(x) := PI*x^2. A "
    "definition applies to the lines below it, a later one replacing an "
    "earlier one; Enter on a definition line checks it and shows it in the "
    "status bar without rewriting the line;",
    "2. ans is the value of the nearest evaluated line above, as in ans*2;",
    "3. While you type, the status bar previews the line's result or error, "
    "writing nothing to the page or the clipboard; when Enter fails, the "
    "status bar shows the line's number and the message;",
    "4. Notes, numbers, operators, functions, defined names, results and "
    "error messages have colours of their own; an unknown name (counted as 0) "
    "is underlined with a wave, and its tooltip says so;",
    "5. After two letters a list offers the functions and the names the page "
    "defines: Tab takes one, Esc closes the list;",
    "6. In laptop mode, : followed by the = key types :=;",
    "7. On the command line, tallix -f FILE and -e EXPR apply definitions and "
    "ans line by line in the same way.",
};

// The caption of the status bar's first pane (the window translates it).
inline constexpr std::string_view SupportCaption = "Tallix 项目问题页";
