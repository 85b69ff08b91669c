// The common-word lists as stored: words separated by white space; line breaks carry no meaning.
#pragma once

#include <string_view>

namespace qado::keymap {

// Lower case, apostrophes left out.
inline constexpr std::string_view ENGLISH_WORD_LIST = R"(
a about above after again against all almost also always am an and another any anyone anything are around as ask at away
back bad be because been before being below best better between big both bring but buy by
call came can cannot car case change check city close come coming company could
data day days dear did different do does doing done dont door down during
each early easy either else email end enough even evening ever every everyone everything example
face fact family far feel few file find fine first follow food for found free friday friend from front full
game gave get gets getting give go goes going gone good got great group
had happy hard has have having he hear hello help her here hey hi high him his home hope hot hour hours house how however
i idea if im important in inside into is issue it its itll ive
job just keep kind know known
last late later learn least leave left less let lets life like line little live long look looking lot love low
made make makes making man many may maybe me mean meeting message might mind minute minutes miss moment monday money month more morning most much must my myself
name need needs never new news next nice night no none not note nothing now number
of off office ok okay old on once one only open or order other our out over own
page part people person phone place plan play please point possible power price probably problem project put
question quick quickly quite
read ready real really reason right room run
said same saturday saw say says school see seem seen send sent set she should show side since small so some someone something sometimes soon sorry start still stop story student sunday sure system
take talk team tell than thank thanks that thats the their them then there these they thing things think this those though thought through thursday time to today together told tomorrow too took top try trying tuesday turn two type
under until up update us use used user using
very wait want wanted was watch water way we wednesday week well went were what whats when where which while who whole why will with without word words work working world would write wrong
yeah year years yes yet you your youre
)";

// Before folding; a few entries are written twice, and folding makes more of them equal.
inline constexpr std::string_view ARABIC_WORD_LIST = R"(
من في على علي الى إلى عن مع هذا هذه هذي ذلك تلك التي الذي اللي ان أن إن انه أنه كان كانت يكون تكون لا ما لم لن ليس هو هي هم هن انا أنا انت أنت انتي انتم نحن احنا
كل بعد قبل عند حتى او أو ثم قد لقد كيف متى اين وين ليش ليه لماذا لمذا شو ايش وش وشو شلون كيفك كيفكم هلا مرحبا اهلا أهلا السلام عليكم وعليكم شكرا شكراً مشكور يعطيك العافيه العافية
الله ان شاء انشاء ماشاء تمام زين طيب اوكي ابي ابغى ابغي ودي بكره بكرة اليوم امس أمس الحين الان الآن بعدين شي شيء حاجه حاجة كثير شوي شوية واجد مره مرة جدا جداً يا ياخي اخوي حبيبي
صباح الخير مساء النور هل نعم ايه ايوه لا يوم ايام أيام وقت ساعه ساعة دقيقه دقيقة اسبوع شهر سنه سنة اجتماع موعد رساله رسالة ايميل ملف شغل عمل الشركه الشركة شركه شركة عميل مشروع
فيه فيها فيهم منه منها عليه عليها له لها لهم لي لك لنا بس برضو برضه كمان ايضا أيضا يعني لان لأن عشان علشان مثل زي غير بدون حق حقي حقك هنا هناك فوق تحت داخل خارج
ابو أبو ام أم اخ أخ اخت أخت ولد بنت ناس واحد اثنين ثلاثه ثلاثة اربعه خمسه سته سبعه ثمانيه تسعه عشره اول أول ثاني اخر آخر جديد قديم كبير صغير حلو سهل صعب صح غلط خطا خطأ
اكتب كتبت اقرا قريت قلت قال قالت يقول اسوي سويت يسوي تسوي اروح رحت يروح تروح اجي جيت يجي تجي اشوف شفت يشوف تشوف ابعث ارسل ارسلت اعطني عطني خذ خليني خله خلها نبي نبغى تبي تبغى يبي يبغى
رقم جوال تلفون هاتف عنوان طلب طلبات سعر اسعار فلوس ريال دفع حساب سياره سيارة بيت البيت المكتب الدوام الجامعه المدرسه البرنامج النظام الموقع التطبيق الكمبيوتر اللابتوب الكيبورد
مساء صباحا مساءً ممكن لازم يمكن اكيد أكيد طبعا طبعاً ابد أبد احسن أحسن افضل أفضل اكثر أكثر اقل أقل الحمد لله والله بالله تعال تعالي يلا يالله خلاص مشكلة مشكله سؤال جواب اسف آسف معليش عادي
)";

}  // namespace qado::keymap
