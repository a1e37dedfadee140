// The usage text of the help page, shown when there is no readme.txt: in
// simplified Chinese and in English, line for line the same content.
#pragma once

#include <array>
#include <string_view>

inline constexpr std::array<std::string_view, 16> HelpLines{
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
};

// The window shows no number pad: the third usage line says how a laptop
// keyboard types the signs instead.
inline constexpr std::array<std::string_view, 16> HelpLinesEnglish{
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
};

// The caption of the status bar's first pane (the window translates it).
inline constexpr std::string_view SupportCaption = "Tallix 项目问题页";
